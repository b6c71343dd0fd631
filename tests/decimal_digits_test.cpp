#include "decimal_digits.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// The digits' own arithmetic, and the 32-bit targets' path on every build; the digits of
// every kind of count are tested through the line writer, against std::to_chars and a
// slow reference.

namespace {

TEST(decimal_digits, divides_by_ten_to_the_4_exactly_below_ten_to_the_8)
{
    // Every value the writer gives it: the first wrong quotient, if any, is reported.
    std::uint32_t first_wrong = ten_to_the_8;
    for (std::uint32_t value = 0; value < ten_to_the_8 && first_wrong == ten_to_the_8; ++value) {
        if (divide_by_ten_to_the_4(value) != value / ten_to_the_4) {
            first_wrong = value;
        }
    }
    EXPECT_EQ(first_wrong, ten_to_the_8);
}

// Every form of the wide writer that this build has, and the one this processor runs.
struct wide_form {
    const char* name;
    char* (*write)(char*, rectangle_count);
};
const wide_form wide_forms[] = {
    {"chosen", write_wide_decimal},
    {"portable", write_wide_decimal_portable},
    {"portable in 32-bit words", write_wide_decimal_in_32_bit_words},
#ifdef RECTANGLES_HAS_AVX2_WIDE_DIGITS
    {"AVX2", processor_has_avx2() ? write_wide_decimal_avx2 : nullptr},
#endif
};

TEST(decimal_digits, writes_wide_counts_in_every_form_as_the_slow_reference_does)
{
    // Values of every width up to 2^128, each limb of 32 bits all zeros or all ones (the
    // columns' largest sums and carries), and either side of the powers of 10^8.
    std::mt19937_64 random(20261222);
    std::vector<rectangle_count> counts{{0, 0},
                                        {0, ten_to_the_8 - 1},
                                        {0, ten_to_the_8},
                                        {0, 999'999'999},
                                        {0, 1'000'000'000},
                                        {UINT64_MAX, UINT64_MAX},
                                        from_decimal("1000000000000000000000000000000000000"),
                                        from_decimal("999999999999999999999999999999999999")};
    for (unsigned limbs = 0; limbs < 16; ++limbs) {
        const auto limb = [limbs](unsigned i) { return (limbs >> i & 1) != 0 ? std::uint64_t{UINT32_MAX} : 0; };
        counts.push_back({limb(3) << 32 | limb(2), limb(1) << 32 | limb(0)});
    }
    for (const char* power : {"10000000000000000", "1000000000000000000000000", "100000000000000000000000000000000"}) {
        const rectangle_count at = from_decimal(power);
        counts.insert(counts.end(), {at, {at.high - (at.low == 0 ? 1 : 0), at.low - 1}});
    }
    for (int bits = 1; bits <= 64; ++bits) {
        for (int i = 0; i < 20; ++i) {
            counts.push_back({random() >> (64 - bits), random() >> (random() % 64)});
            counts.push_back({0, random() >> (64 - bits)});
        }
    }
    for (const wide_form& form : wide_forms) {
        if (form.write == nullptr) {
            continue;  // the processor cannot run it
        }
        for (rectangle_count count : counts) {
            char digits[longest_decimal];
            const char* const end = form.write(digits, count);
            ASSERT_EQ(std::string(static_cast<const char*>(digits), end), to_decimal_slowly(count)) << form.name;
        }
    }
}

TEST(decimal_digits, divides_two_words_by_the_normalized_ten_to_the_9_exactly)
{
    // Every build runs it, though only 32-bit ones divide this way: the edges of the
    // dividend's words, each multiple of the divisor near them and next to it, then
    // values at random.
    constexpr std::uint64_t divisor = normalized_ten_to_the_9;
    std::vector<std::uint64_t> dividends;
    for (std::uint64_t high : {std::uint64_t{0}, std::uint64_t{1}, divisor / 2, divisor - 1}) {
        for (std::uint64_t low : {std::uint64_t{0}, std::uint64_t{1}, divisor - 1, divisor, std::uint64_t{UINT32_MAX}}) {
            dividends.push_back((high << 32) | low);
        }
    }
    for (std::uint64_t multiple : {divisor, divisor * 7, (divisor << 32) / divisor / 3 * divisor, (divisor - 1) << 32}) {
        dividends.insert(dividends.end(), {multiple - 1, multiple, multiple + 1});
    }
    std::mt19937_64 random(20261222);
    for (int i = 0; i < 1'000'000; ++i) {
        dividends.push_back(random() % (divisor << 32));
    }
    for (std::uint64_t dividend : dividends) {
        const quotient_and_remainder got = divide_by_normalized_ten_to_the_9(static_cast<std::uint32_t>(dividend >> 32),
                                                                             static_cast<std::uint32_t>(dividend));
        ASSERT_EQ(got.quotient, dividend / divisor) << dividend;
        ASSERT_EQ(got.remainder, dividend % divisor) << dividend;
    }
}

}  // namespace
