#include "rectangles_in_grid.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr std::int32_t int32_max = 2147483647;
constexpr std::int32_t int32_min = -int32_max - 1;

struct grid_case {
    std::int32_t n;
    std::int32_t m;
    const char* count;  // worked out by hand, or with arbitrary-precision arithmetic
};

// Each pair is checked both ways round as well.
constexpr grid_case grid_cases[] = {
    {0, 0, "0"},
    {0, 5, "0"},
    {int32_max, 0, "0"},
    {1, 1, "1"},
    {2, 2, "9"},
    {2, 3, "18"},
    {3, 4, "60"},
    {4, 4, "100"},
    {5, 3, "90"},
    {-1, 5, "0"},
    {-2, 2, "3"},
    {-3, 2, "9"},
    {-1, -1, "0"},
    {-2, -2, "1"},
    {303, 303, "2121155136"},
    {304, 304, "2149249600"},
    {46340, 1, "1073720970"},   // the largest k with k(k + 1) <= 2^31 - 1
    {-46341, 1, "1073720970"},
    {65535, 65535, "4611545282012774400"},
    {65536, 65536, "4611826756989485056"},
    {92681, 92681, "18446425603259108841"},   // just below 2^64
    {92682, 92682, "18447221737294547409"},   // just above 2^64
    {int32_max, 1, "2305843008139952128"},
    {int32_min, 1, "2305843008139952128"},
    {-2, int32_max, "2305843008139952128"},
    {46341, -46342, "1152976238172170721"},
    {int32_max, int32_max, "5316911978187903335626628646131728384"},
    {int32_min, int32_min, "5316911978187903335626628646131728384"},
    {int32_min, int32_max, "5316911978187903335626628646131728384"},
    {int32_max - 1, int32_min + 1, "5316911968284383035178644495778447361"},
};

TEST(rectangles_in_grid, gives_the_exact_count_either_way_round)
{
    for (const grid_case& c : grid_cases) {
        SCOPED_TRACE(testing::Message() << c.n << " by " << c.m);
        EXPECT_EQ(rectangles_in_grid(c.n, c.m), from_decimal(c.count));
        EXPECT_EQ(rectangles_in_grid(c.m, c.n), from_decimal(c.count));
    }
}

TEST(rectangles_in_grid, counts_of_square_grids_are_sums_of_cubes)
{
    std::uint64_t sum_of_cubes = 0;
    for (std::int32_t n = 1; n <= 5000; ++n) {
        const auto k = static_cast<std::uint64_t>(n);
        sum_of_cubes += k * k * k;
        ASSERT_EQ(rectangles_in_grid(n, n), (rectangle_count{0, sum_of_cubes})) << n;
    }
}

TEST(triangular, folds_negative_dimensions_onto_non_negative_ones)
{
    for (std::int32_t k : {0, 1, 2, 3, 303, 46340, 65536, int32_max - 1}) {
        EXPECT_EQ(triangular(-k - 1), triangular(k)) << k;
    }
    EXPECT_EQ(triangular(-1), 0u);
    EXPECT_EQ(triangular(-2), 1u);
    EXPECT_EQ(triangular(-3), 3u);
    EXPECT_EQ(triangular(int32_min), 2305843008139952128u);
}

// The edges of the words, then factors of every width at random, below 2^61.
std::vector<std::uint64_t> factors_of_every_width()
{
    constexpr std::uint64_t largest = (std::uint64_t{1} << 61) - 1;
    std::vector<std::uint64_t> factors{0, 1, 0xFFFF'FFFFu, std::uint64_t{1} << 32, (std::uint64_t{1} << 32) + 1, largest};
    std::mt19937_64 random(20261222);
    for (int bits = 1; bits <= 61; ++bits) {
        for (int i = 0; i < 20; ++i) {
            factors.push_back(random() >> (64 - bits));
        }
    }
    return factors;
}

TEST(product_below_2_to_the_61, gives_both_halves_of_the_product)
{
    // The path of the 32-bit targets, on every build, against the 64-bit one.
    const std::vector<std::uint64_t> factors = factors_of_every_width();
    for (std::uint64_t a : factors) {
        for (std::uint64_t b : factors) {
            ASSERT_EQ(product_below_2_to_the_61(a, b), (rectangle_count{high_half_of_product(a, b), a * b})) << a << " * " << b;
        }
    }
}

TEST(product_in_128_bits, agrees_with_the_product_of_32_bit_halves)
{
#ifdef __SIZEOF_INT128__
    const std::vector<std::uint64_t> factors = factors_of_every_width();
    for (std::uint64_t a : factors) {
        for (std::uint64_t b : factors) {
            ASSERT_EQ(product_in_128_bits(a, b), (rectangle_count{high_half_of_product(a, b), a * b})) << a << " * " << b;
        }
    }
#else
    GTEST_SKIP() << "no 128-bit integer on this target";
#endif
}

// Each form of the batch's narrow counts, and the one chosen for this processor.
struct narrow_counts_form {
    const char* name;
    bool (*counts)(const std::int32_t*, int, std::uint32_t*);
    bool takes_any_dimension;  // tells narrow from wide for every dimension
};
const narrow_counts_form narrow_counts_forms[] = {
    {"portable", narrow_counts_portable, true},
    {"chosen", narrow_counts, false},
#ifdef RECTANGLES_HAS_AVX2_FORMS
    {"AVX2", processor_has_avx2() ? narrow_counts_avx2 : nullptr, false},
#endif
};

TEST(narrow_counts, are_the_exact_counts_where_every_one_is_below_2_to_the_32)
{
    // Batches of every size, dimensions mostly where counts are narrow, now and then one
    // at an edge: of a narrow count, of the AVX2 form's range (65535 and 65536, and their
    // negative twins), of the 32-bit range. A form may refuse a narrow batch only for a
    // dimension past its range, and must refuse every batch with a wide count.
    const std::int32_t edges[] = {303,    304,    -304,   -305,      1,         65535,     -65536,
                                  65536,  -65537, 92681,  int32_max, int32_min, 46340,     -46341};
    std::mt19937 random(20261223);
    for (int round = 0; round < 100000; ++round) {
        const int pairs = 1 + static_cast<int>(random() % 32);
        std::vector<std::int32_t> dimensions(2 * 32);
        bool narrow = true;
        bool within_16_bits = true;
        for (int i = 0; i < 2 * pairs; ++i) {
            dimensions[static_cast<std::size_t>(i)] = random() % 40 == 0
                                                          ? edges[random() % (sizeof edges / sizeof edges[0])]
                                                          : static_cast<std::int32_t>(random() % 609) - 304;
        }
        std::vector<std::uint32_t> expected;
        for (int i = 0; i < pairs; ++i) {
            const std::int32_t n = dimensions[2 * static_cast<std::size_t>(i)];
            const std::int32_t m = dimensions[2 * static_cast<std::size_t>(i) + 1];
            const rectangle_count count = rectangles_in_grid(n, m);
            narrow = narrow && count.high == 0 && count.low >> 32 == 0;
            within_16_bits = within_16_bits && n >= -65536 && n <= 65535 && m >= -65536 && m <= 65535;
            expected.push_back(static_cast<std::uint32_t>(count.low));
        }
        for (const narrow_counts_form& form : narrow_counts_forms) {
            if (form.counts == nullptr) {
                continue;  // the processor cannot run it
            }
            SCOPED_TRACE(testing::Message() << form.name << ", round " << round);
            std::vector<std::uint32_t> counts(32);
            const bool taken = form.counts(dimensions.data(), pairs, counts.data());
            if (!narrow) {
                ASSERT_FALSE(taken);
            } else if (form.takes_any_dimension || within_16_bits) {
                ASSERT_TRUE(taken);
            }
            if (taken) {
                counts.resize(static_cast<std::size_t>(pairs));
                ASSERT_EQ(counts, expected);
            }
        }
    }
}

}  // namespace
