#include "rectangles_in_grid.hpp"

#ifdef RECTANGLES_HAS_AVX2_FORMS
#include <immintrin.h>
#endif

// Schoolbook multiplication of 32-bit halves, since standard C++ has no wider integer
// to do it in.
std::uint64_t high_half_of_product(std::uint64_t a, std::uint64_t b)
{
    constexpr std::uint64_t low_32_bits = 0xFFFF'FFFFu;
    const std::uint64_t a_low = a & low_32_bits;
    const std::uint64_t a_high = a >> 32;
    const std::uint64_t b_low = b & low_32_bits;
    const std::uint64_t b_high = b >> 32;

    const std::uint64_t low_low = a_low * b_low;
    const std::uint64_t high_low = a_high * b_low;
    const std::uint64_t low_high = a_low * b_high;
    const std::uint64_t high_high = a_high * b_high;

    // At most (2^32 - 1) + (2^32 - 1) + (2^32 - 1)^2 = 2^64 - 1: no carry is lost.
    const std::uint64_t middle = (low_low >> 32) + (high_low & low_32_bits) + low_high;
    return high_high + (high_low >> 32) + (middle >> 32);
}

rectangle_count product_below_2_to_the_61(std::uint64_t a, std::uint64_t b)
{
    const auto a0 = static_cast<std::uint32_t>(a), a1 = static_cast<std::uint32_t>(a >> 32);
    const auto b0 = static_cast<std::uint32_t>(b), b1 = static_cast<std::uint32_t>(b >> 32);
    // a1 and b1 are below 2^29, so the two cross products add up below 2^62.
    const std::uint64_t cross = std::uint64_t{a0} * b1 + std::uint64_t{a1} * b0;
    const std::uint64_t low_low = std::uint64_t{a0} * b0;
    // The product's second word and its carry, in 32-bit words: on a 32-bit target
    // fewer instructions than the same sum in 64 bits.
    // The cross products' high word is below 2^30, so adding the carry to it cannot wrap.
    const auto cross_low = static_cast<std::uint32_t>(cross);
    const std::uint32_t second_word = static_cast<std::uint32_t>(low_low >> 32) + cross_low;
    const std::uint32_t carry = second_word < cross_low ? 1u : 0u;
    return {std::uint64_t{a1} * b1 + (static_cast<std::uint32_t>(cross >> 32) + carry),
            (std::uint64_t{second_word} << 32) | static_cast<std::uint32_t>(low_low)};
}

// As the AVX2 form does it, a pair at a time: each dimension folded as triangular folds
// it, k or -k - 1, then k(k + 1) / 2 in 32 bits, exact while k is below 2^16: k(k + 1)
// < 2^32. The two triangular numbers multiplied into 64 bits, whose upper half must be
// zero. From the first pair with a dimension past that range on, rectangles_in_grid
// tells exactly, and the first wide count ends the batch: on wide inputs, at once.
bool narrow_counts_portable(const std::int32_t* dimensions, int pairs, std::uint32_t* counts)
{
    const auto folded = [](std::int32_t k) {
        const auto bits = static_cast<std::uint32_t>(k);
        return bits ^ (0u - (bits >> 31));
    };
    int i = 0;
    for (; i < pairs; ++i) {
        const std::uint32_t n = folded(dimensions[2 * i]);
        const std::uint32_t m = folded(dimensions[2 * i + 1]);
        const std::uint64_t product = std::uint64_t{n * (n + 1) / 2} * (m * (m + 1) / 2);
        if ((((n | m) >> 16) | static_cast<std::uint32_t>(product >> 32)) != 0) {
            break;
        }
        counts[i] = static_cast<std::uint32_t>(product);
    }
    for (; i < pairs; ++i) {
        const rectangle_count count = rectangles_in_grid(dimensions[2 * i], dimensions[2 * i + 1]);
        if ((count.high | count.low >> 32) != 0) {
            return false;
        }
        counts[i] = static_cast<std::uint32_t>(count.low);
    }
    return true;
}

#ifdef RECTANGLES_HAS_AVX2_FORMS

// Each dimension folded as triangular folds it, k or -k - 1, then k(k + 1) / 2 in 32-bit
// lanes, exact while k is below 2^16: k(k + 1) < 2^32. Each pair's two triangular
// numbers then multiplied into 64 bits (pmuludq), whose upper half must be zero. Any
// dimension past that range sends the batch to the portable form, which is exact for
// all.
__attribute__((target("avx2"))) bool narrow_counts_avx2(const std::int32_t* dimensions, int pairs, std::uint32_t* counts)
{
    const int in_eights = pairs / 8 * 8;
    __m256i beyond = _mm256_setzero_si256();  // any bit set: some count may not be narrow
    for (int first = 0; first < in_eights; first += 8) {
        __m256i products[2];
        for (int half = 0; half < 2; ++half) {
            const __m256i k = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dimensions + 2 * first + 8 * half));
            const __m256i folded = _mm256_xor_si256(k, _mm256_srai_epi32(k, 31));
            beyond = _mm256_or_si256(beyond, _mm256_srli_epi32(folded, 16));
            const __m256i triangular =
                _mm256_srli_epi32(_mm256_mullo_epi32(folded, _mm256_add_epi32(folded, _mm256_set1_epi32(1))), 1);
            // n's triangular number in each 64-bit lane's low half, m's in its high one.
            products[half] = _mm256_mul_epu32(triangular, _mm256_srli_epi64(triangular, 32));
            beyond = _mm256_or_si256(beyond, _mm256_srli_epi64(products[half], 32));
        }
        // The low halves of the products, in order: pairs 0, 1, 4, 5 | 2, 3, 6, 7, then
        // their 64-bit quarters put right.
        const __m256 low_halves =
            _mm256_shuffle_ps(_mm256_castsi256_ps(products[0]), _mm256_castsi256_ps(products[1]), 0b10'00'10'00);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + first),
                            _mm256_permute4x64_epi64(_mm256_castps_si256(low_halves), 0b11'01'10'00));
    }
    return _mm256_testz_si256(beyond, beyond) != 0 &&
           narrow_counts_portable(dimensions + 2 * in_eights, pairs - in_eights, counts + in_eights);
}

#endif

#ifdef RECTANGLES_HAS_AVX2_FORMS

namespace {

using narrow_counts_form = bool (*)(const std::int32_t*, int, std::uint32_t*);

// Chosen once, at start: in AVX2 where the processor has them.
const narrow_counts_form chosen_narrow_counts = processor_has_avx2() ? narrow_counts_avx2 : narrow_counts_portable;

}  // namespace

bool narrow_counts(const std::int32_t* dimensions, int pairs, std::uint32_t* counts)
{
    return chosen_narrow_counts(dimensions, pairs, counts);
}

#else

bool narrow_counts(const std::int32_t* dimensions, int pairs, std::uint32_t* counts)
{
    return narrow_counts_portable(dimensions, pairs, counts);
}

#endif
