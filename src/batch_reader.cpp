#include "batch_reader.hpp"

#include <array>
#include <bit>

#ifdef RECTANGLES_HAS_AVX2_FORMS
#include <immintrin.h>
// AVX2, BMI and POPCNT for these functions only: the program runs them after asking the
// processor. BMI makes tzcnt, blsr and andn of the bitmaps single instructions, POPCNT
// the count of a bitmap's tokens.
#define AVX2_FUNCTION __attribute__((target("avx2,bmi,popcnt")))

namespace {

// How far into the block a batch starts: a short one loads each 8 bytes of a chunk
// with the 8 before them; a long one takes each token's window, the 16 bytes that end at
// its last digit.
constexpr std::ptrdiff_t short_headroom = 8;
constexpr std::ptrdiff_t long_headroom = 16;

// Whether a batch can start at the reader's position: headroom bytes into the block, and
// one chunk and the byte after it still data.
bool batch_fits(const number_reader& reader, std::ptrdiff_t headroom)
{
    return reader.position - reader.block >= headroom &&
           reader.end - reader.position > static_cast<std::ptrdiff_t>(chunk_size);
}

}  // namespace
#endif

chunk_classes classify_chunk_portable(const char* chunk)
{
    chunk_classes classes{0, 0, 0};
    for (std::size_t i = 0; i < chunk_size; ++i) {
        const std::uint32_t bit = std::uint32_t{1} << i;
        const bool digit = digit_value(chunk[i]) <= 9;
        const bool minus = chunk[i] == '-';
        classes.digits |= digit ? bit : 0;
        classes.minus |= minus ? bit : 0;
        classes.others |= digit || minus || is_space(chunk[i]) ? 0 : bit;
    }
    return classes;
}

bool convert_token_portable(const char* end, std::int32_t& value)
{
    constexpr int most_digits = 10;
    int length = 1;
    while (length <= most_digits && digit_value(end[-length]) <= 9) {
        ++length;
    }
    if (length > most_digits) {
        return false;
    }
    const char* const first = end - (length - 1);
    const char* after = nullptr;
    return read_short_magnitude(first, first[-1] == '-', after, value);
}

#ifdef RECTANGLES_HAS_AVX2_FORMS

namespace {

// Tokens whose last digits are the last bytes of their 32-bit lanes, eight lanes: each
// lane's value. A lane's token is the run of digits down from its top byte (the first
// byte is the lowest), with the byte below it a "-" for a negative one; the bytes below
// that are another token's, or white space, and count for nothing. Lanes whose four
// bytes are all digits, whose token may be longer, are set in long_lanes.
AVX2_FUNCTION inline __m256i lane_values(__m256i windows, __m256i& long_lanes)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i digits = _mm256_sub_epi8(windows, _mm256_set1_epi8('0'));
    // Not zero for a byte that is no digit, then for each byte below one too.
    __m256i outside = _mm256_subs_epu8(digits, _mm256_set1_epi8(9));
    outside = _mm256_or_si256(outside, _mm256_srli_epi32(outside, 8));
    outside = _mm256_or_si256(outside, _mm256_srli_epi32(outside, 16));
    long_lanes = _mm256_cmpeq_epi32(outside, zero);
    const __m256i run = _mm256_cmpeq_epi8(outside, zero);
    // pmaddubsw: 10a + b from each two bytes; pmaddwd: 100a + b from each two of those.
    const __m256i pairs = _mm256_maddubs_epi16(_mm256_and_si256(digits, run), _mm256_set1_epi16((1 << 8) | 10));
    const __m256i magnitudes = _mm256_madd_epi16(pairs, _mm256_set1_epi32((1 << 16) | 100));
    const __m256i before_run = _mm256_andnot_si256(run, _mm256_srli_epi32(run, 8));
    const __m256i minus = _mm256_and_si256(_mm256_cmpeq_epi8(windows, _mm256_set1_epi8('-')), before_run);
    // A lane's minus byte is below its top byte, so the lane is positive as an int32.
    const __m256i negative = _mm256_cmpgt_epi32(minus, zero);
    // -x is (x ^ -1) - (-1); x is (x ^ 0) - 0.
    return _mm256_sub_epi32(_mm256_xor_si256(magnitudes, negative), negative);
}

// For each 8 bits of token ends, a pshufb control that gathers, from the 16 bytes that
// start 8 before those 8 bytes, the 4 bytes that end at each token end, one after
// another; and the bytes they fill, 4 a token, at most 16: the byte after a token end
// is none.
struct gather_control {
    std::array<std::array<std::int8_t, 16>, 256> bytes;
    std::array<std::uint8_t, 256> size;
};

constexpr gather_control gather_controls = [] {
    gather_control control{};
    for (std::size_t ends = 0; ends < 256; ++ends) {
        std::size_t slot = 0;
        // Two ends next to each other cannot be; such entries keep their first four.
        for (std::size_t bit = 0; bit < 8 && slot < 4; ++bit) {
            if ((ends >> bit & 1) != 0) {
                for (std::size_t i = 0; i < 4; ++i) {
                    control.bytes[ends][4 * slot + i] = static_cast<std::int8_t>(8 + bit - 3 + i);
                }
                ++slot;
            }
        }
        for (std::size_t i = 4 * slot; i < 16; ++i) {
            control.bytes[ends][i] = -128;  // a zero byte
        }
        control.size[ends] = static_cast<std::uint8_t>(4 * slot);
    }
    return control;
}();

// The four bytes that end at each token end of the 32 bytes at chunk, one after
// another at windows; returns their end. Writes up to 16 bytes past it.
AVX2_FUNCTION inline char* gather_windows(const char* chunk, std::uint32_t token_ends, char* windows)
{
    for (std::size_t group = 0; group < chunk_size / 8; ++group) {
        const std::size_t ends = token_ends >> (8 * group) & 0xFF;
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chunk + 8 * group - 8));
        const __m128i control = _mm_loadu_si128(reinterpret_cast<const __m128i*>(gather_controls.bytes[ends].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(windows), _mm_shuffle_epi8(bytes, control));
        windows += gather_controls.size[ends];
    }
    return windows;
}

// The ends of a chunk's tokens that the batch took, and how many it took before them:
// enough to find the end of any of them once the batch is over.
struct taken_ends {
    const char* chunk;
    std::uint32_t ends;
    int taken_before;
};

// The end of token number index, from the chunks that had tokens, in order.
inline const char* end_of_token(const taken_ends* chunks, int chunk_count, int index)
{
    const taken_ends* in = chunks + chunk_count - 1;
    while (in->taken_before > index) {
        --in;
    }
    std::uint32_t ends = in->ends;
    for (int skip = index - in->taken_before; skip > 0; --skip) {
        ends &= ends - 1;
    }
    return in->chunk + std::countr_zero(ends);
}

}  // namespace

// Each byte's classes as bits, from two table lookups, one by the byte's low four bits
// and one by its high four (vpshufb, in each half of the register), and'ed: a digit (the
// top bit, which vpmovmskb takes), a "-" (the next bit), and white space (two bits, for
// 0x20 and for 0x09 to 0x0D); none for any other byte. Bytes from 0x80 index the high
// table's zeros.
AVX2_FUNCTION chunk_classes classify_chunk_avx2(const char* chunk)
{
    constexpr char digit = static_cast<char>(0x80), minus = 0x40, blank = 0x02, control = 0x01;
    const __m256i by_low_bits = _mm256_setr_epi8(
        digit | blank, digit, digit, digit, digit, digit, digit, digit, digit, digit | control, control, control,
        control, control | minus, 0, 0, digit | blank, digit, digit, digit, digit, digit, digit, digit, digit,
        digit | control, control, control, control, control | minus, 0, 0);
    const __m256i by_high_bits = _mm256_setr_epi8(control, 0, blank | minus, digit, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  control, 0, blank | minus, digit, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i low_four = _mm256_set1_epi8(0x0F);
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunk));
    const __m256i low = _mm256_and_si256(bytes, low_four);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), low_four);
    const __m256i bits =
        _mm256_and_si256(_mm256_shuffle_epi8(by_low_bits, low), _mm256_shuffle_epi8(by_high_bits, high));
    return {static_cast<std::uint32_t>(_mm256_movemask_epi8(bits)),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_add_epi8(bits, bits))),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bits, _mm256_setzero_si256())))};
}

AVX2_FUNCTION int convert_windows_avx2(const char* windows, int count, std::int32_t* values)
{
    for (int i = 0; i < count; i += 8) {
        __m256i long_lanes;
        const __m256i eight =
            lane_values(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(windows + 4 * i)), long_lanes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + i), eight);
        const auto long_bits = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(long_lanes)));
        if (long_bits != 0) {
            const int first_long = i + std::countr_zero(long_bits);
            return first_long < count ? first_long : count;
        }
    }
    return count;
}

namespace {

// A chunk's tokens as both batches see them. A token ends at a digit that no digit
// follows: the byte after the chunk tells of its last. A batch stops at any byte but a
// digit, white space or a "-" before a digit: only the tokens that end before are taken.
struct chunk_tokens {
    std::uint32_t digits;
    std::uint32_t ends;
    std::uint32_t stops;
};

// The bits below the lowest one set.
inline std::uint32_t below_lowest(std::uint32_t bits)
{
    return (bits & (0u - bits)) - 1;
}

AVX2_FUNCTION inline chunk_tokens tokens_of_chunk(const char* chunk)
{
    const chunk_classes classes = classify_chunk_avx2(chunk);
    const std::uint32_t digit_after = digit_value(chunk[chunk_size]) <= 9 ? 1u : 0u;
    const std::uint32_t followed_by_digit = (classes.digits >> 1) | (digit_after << (chunk_size - 1));
    const std::uint32_t stops = classes.others | (classes.minus & ~followed_by_digit);
    return {classes.digits, classes.digits & ~followed_by_digit, stops};
}

}  // namespace

// The four bytes that end at each token are gathered by table and converted eight at a
// time: no token's position is taken, but for the last pair's.
AVX2_FUNCTION int read_short_pair_batch_avx2(number_reader& reader, std::int32_t* dimensions, int wanted)
{
    if (!batch_fits(reader, short_headroom)) {
        return 0;
    }
    const char* const last_chunk = reader.end - (chunk_size + 1);
    // Room for a last chunk's windows past those wanted, and for a last group of eight.
    alignas(32) char windows[4 * (2 * batch_pair_count + chunk_size / 2) + 32];
    const char* const windows_wanted = windows + 4 * 2 * wanted;
    char* windows_end = windows;
    taken_ends chunks[2 * batch_pair_count];  // those with tokens
    int chunk_count = 0;
    for (const char* chunk = reader.position; windows_end < windows_wanted && chunk <= last_chunk;
         chunk += chunk_size) {
        const chunk_tokens tokens = tokens_of_chunk(chunk);
        // Four digits in a row, a token that its window may not hold, stop it too. (Four
        // digits that the chunk's start cuts are found in the windows; this saves
        // gathering far in vain.)
        const std::uint32_t four_digits = tokens.digits & tokens.digits >> 1 & tokens.digits >> 2 & tokens.digits >> 3;
        const std::uint32_t stops = tokens.stops | four_digits;
        std::uint32_t ends = tokens.ends;
        if (stops != 0) {
            ends &= below_lowest(stops);
        }
        if (ends != 0) {
            chunks[chunk_count++] = {chunk, ends, static_cast<int>(windows_end - windows) / 4};
            windows_end = gather_windows(chunk, ends, windows_end);
        }
        if (stops != 0) {
            break;
        }
    }
    const int gathered = static_cast<int>((windows_end < windows_wanted ? windows_end : windows_wanted) - windows) / 4;
    const int pairs = convert_windows_avx2(windows, gathered, dimensions) / 2;
    if (pairs > 0) {
        reader.position = end_of_token(chunks, chunk_count, 2 * pairs - 1) + 1;
    }
    return pairs;
}

// One token whose last digit is the top byte of a 16-byte window. The run of digits down
// from the top starts past the highest byte that is no digit; the byte below it, if a
// "-", makes the number negative. The digits are summed in pairs, fours and eights by
// pmaddubsw, pmaddwd, and pmaddwd again on the fours packed to 16 bits: the upper eight
// bytes' value and the lower eight's, each below 10^8, make the magnitude. A run of more
// than ten digits, or a value out of range, is no token of this form's.
AVX2_FUNCTION inline bool long_window_value(__m128i window, std::int32_t& value)
{
    const __m128i digits = _mm_sub_epi8(window, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_subs_epu8(digits, _mm_set1_epi8(9)), _mm_setzero_si128());
    const auto not_digits = static_cast<std::uint32_t>(_mm_movemask_epi8(is_digit)) ^ 0xFFFFu;
    // The first digit's index, 0 when all sixteen are digits; the shifted-in one spares
    // the processor a test for zero.
    const int first = static_cast<int>(std::bit_width((not_digits << 1) | 1u)) - 1;
    const auto minus_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(window, _mm_set1_epi8('-'))));
    const std::uint32_t negative = ((minus_bits << 1) >> first) & 1u;
    const __m128i byte_indices = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i run =
        _mm_and_si128(digits, _mm_cmpgt_epi8(byte_indices, _mm_set1_epi8(static_cast<char>(first - 1))));
    const __m128i pairs = _mm_maddubs_epi16(run, _mm_set1_epi16((1 << 8) | 10));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 100));
    const __m128i eights = _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32((1 << 16) | 10'000));
    const auto upper = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto lower = static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1));
    // At most ten digits: the upper eight bytes hold at most two, and the magnitude stays
    // below 10^10, exact in 64 bits.
    constexpr int first_of_ten = 16 - 10;
    constexpr std::uint64_t largest_positive = 2'147'483'647u;
    constexpr std::uint64_t ten_to_the_8 = 100'000'000u;
    const std::uint64_t magnitude = upper * ten_to_the_8 + lower;
    value = with_sign(negative != 0, static_cast<std::uint32_t>(magnitude));
    return first >= first_of_ten && magnitude <= largest_positive + negative;
}

AVX2_FUNCTION bool convert_long_window_avx2(const char* end, std::int32_t& value)
{
    return long_window_value(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 15)), value);
}

// In two stages: the ends of the tokens, from each chunk's bitmap; then each token's
// window, converted on its own.
AVX2_FUNCTION int read_long_pair_batch_avx2(number_reader& reader, std::int32_t* dimensions, int wanted)
{
    if (!batch_fits(reader, long_headroom)) {
        return 0;
    }
    const char* const last_chunk = reader.end - (chunk_size + 1);
    const int tokens_wanted = 2 * wanted;
    // Room for a chunk's tokens, at most one a two bytes, past those wanted.
    const char* token_ends[2 * batch_pair_count + chunk_size / 2];
    int found = 0;
    for (const char* chunk = reader.position; found < tokens_wanted && chunk <= last_chunk; chunk += chunk_size) {
        // Only a byte that is no token's stops it here; a long number stops it below.
        const chunk_tokens tokens = tokens_of_chunk(chunk);
        std::uint32_t ends = tokens.ends;
        if (tokens.stops != 0) {
            ends &= below_lowest(tokens.stops);
        }
        // Four ends are written whatever the chunk holds, so that a chunk of up to four
        // tokens, as long numbers make them, costs no branch on their count; the ends
        // past the chunk's last token are never read.
        const int in_chunk = std::popcount(ends);
        for (int i = 0; i < 4; ++i, ends &= ends - 1) {
            token_ends[found + i] = chunk + std::countr_zero(ends);
        }
        for (int i = 4; i < in_chunk; ++i, ends &= ends - 1) {
            token_ends[found + i] = chunk + std::countr_zero(ends);
        }
        found += in_chunk;
        if (tokens.stops != 0) {
            break;
        }
    }
    const int to_convert = found < tokens_wanted ? found : tokens_wanted;
    int taken = 0;
    while (taken < to_convert && convert_long_window_avx2(token_ends[taken], dimensions[taken])) {
        ++taken;
    }
    const int pairs = taken / 2;
    if (pairs > 0) {
        reader.position = token_ends[2 * pairs - 1] + 1;
    }
    return pairs;
}

AVX2_FUNCTION int read_pair_batch_avx2(number_reader& reader, std::int32_t* dimensions, int wanted)
{
    const int pairs = read_short_pair_batch_avx2(reader, dimensions, wanted);
    return pairs > 0 ? pairs : read_long_pair_batch_avx2(reader, dimensions, wanted);
}

#endif

// Without the form in SIMD instructions, a batch's bitmaps made byte by byte cost more
// than they save: 275 instructions a case where pair by pair takes 98 (callgrind).
int read_no_pair_batch(number_reader&, std::int32_t*, int)
{
    return 0;
}

numbers_read read_numbers(number_reader& reader, pair_batch_reader read_pair_batch, std::int32_t* values,
                          std::size_t limit)
{
    // Where the batch reader takes no pair, as many as four batches are read pair by
    // pair before it tries again: on an input that it never takes, its tries then cost
    // little.
    constexpr std::size_t numbers_one_by_one = 4 * 2 * batch_pair_count;
    std::size_t count = 0;
    while (count < limit) {
        const std::size_t pairs_left = (limit - count) / 2;
        const int wanted = pairs_left < batch_pair_count ? static_cast<int>(pairs_left) : batch_pair_count;
        const int pairs = wanted > 0 ? read_pair_batch(reader, values + count, wanted) : 0;
        count += 2 * static_cast<std::size_t>(pairs);
        if (pairs > 0) {
            continue;
        }
        const std::size_t alone_end = limit - count < numbers_one_by_one ? limit : count + numbers_one_by_one;
        while (count < alone_end) {
            number_pair pair{0, 0};
            while (count + 2 <= alone_end && read_short_pair(reader, pair)) {
                values[count] = pair.first;
                values[count + 1] = pair.second;
                count += 2;
            }
            if (count == alone_end) {
                break;
            }
            while (next_byte_ready(reader) && is_space(*reader.position)) {
                ++reader.position;
            }
            if (!next_byte_ready(reader)) {
                return {count, reader.read_failed ? numbers_end::refused : numbers_end::input};
            }
            const std::optional<std::int32_t> number = read_number(reader);
            if (!number) {
                return {count, numbers_end::refused};
            }
            values[count++] = *number;
        }
    }
    return {count, numbers_end::limit};
}

pair_batch_reader choose_pair_batch_reader()
{
#ifdef RECTANGLES_HAS_AVX2_FORMS
    if (processor_has_avx2()) {
        // A 32-bit target, short of registers, reads long numbers no faster in batches
        // than pair by pair, so its batches are short ones only.
        constexpr bool long_batches_pay = sizeof(void*) >= sizeof(std::uint64_t);
        return long_batches_pay ? read_pair_batch_avx2 : read_short_pair_batch_avx2;
    }
#endif
    return read_no_pair_batch;
}
