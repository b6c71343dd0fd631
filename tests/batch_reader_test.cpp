#include "batch_reader.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

#ifdef RECTANGLES_HAS_AVX2_FORMS

#define SKIP_WITHOUT_AVX2()                                                  \
    if (!processor_has_avx2()) {                                             \
        GTEST_SKIP() << "this processor has no AVX2: the form cannot run"; \
    }

// The bytes that make tokens and stop batches, the C locale's white space among them.
const std::string interesting_bytes = std::string("0123456789-+ \t\n\v\f\rx/:,\x1a\x7f\x80\xff") + '\0';

TEST(batch_reader, classifies_every_byte_at_every_place_as_the_portable_form_does)
{
    SKIP_WITHOUT_AVX2();
    char chunk[chunk_size];
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t at = 0; at < chunk_size; ++at) {
            std::memset(chunk, '7', sizeof chunk);
            chunk[at] = static_cast<char>(byte);
            const chunk_classes expected = classify_chunk_portable(chunk);
            const chunk_classes got = classify_chunk_avx2(chunk);
            ASSERT_EQ(got.digits, expected.digits) << "byte " << byte << " at " << at;
            ASSERT_EQ(got.minus, expected.minus) << "byte " << byte << " at " << at;
            ASSERT_EQ(got.others, expected.others) << "byte " << byte << " at " << at;
        }
    }
    std::mt19937 random(20261223);
    for (int round = 0; round < 20000; ++round) {
        for (char& c : chunk) {
            c = interesting_bytes[random() % interesting_bytes.size()];
        }
        const chunk_classes expected = classify_chunk_portable(chunk);
        const chunk_classes got = classify_chunk_avx2(chunk);
        ASSERT_EQ(got.digits, expected.digits);
        ASSERT_EQ(got.minus, expected.minus);
        ASSERT_EQ(got.others, expected.others);
    }
}

TEST(batch_reader, converts_windows_as_the_portable_form_converts_their_tokens)
{
    SKIP_WITHOUT_AVX2();
    // Each token of one to four digits, signed or not, after bytes that may be another
    // token's, a sign or white space, in its context; its window is the four bytes
    // that end at its last digit. Eight or fewer at a time, so that a window with four
    // digits falls at every lane and the count cuts every group.
    std::mt19937 random(20261223);
    const std::string before_bytes = "0123456789- \n\r";
    for (int round = 0; round < 20000; ++round) {
        const int count = 1 + static_cast<int>(random() % 8);
        std::string windows;
        std::vector<std::int32_t> expected;
        int first_long = count;
        for (int i = 0; i < count; ++i) {
            std::string context(12, ' ');
            for (char& c : context) {
                c = before_bytes[random() % before_bytes.size()];
            }
            if (random() % 2 == 0) {
                context.push_back(random() % 2 == 0 ? '-' : ' ');
            }
            const std::size_t digits = random() % 10 == 0 ? 4 : 1 + random() % 3;
            for (std::size_t d = 0; d < digits; ++d) {
                context.push_back(static_cast<char>('0' + random() % 10));
            }
            const char* const end = context.c_str() + context.size() - 1;
            windows.append(end - 3, 4);
            const bool long_window = digit_value(end[-3]) <= 9 && digit_value(end[-2]) <= 9 && digit_value(end[-1]) <= 9;
            if (long_window && first_long == count) {
                first_long = i;
            }
            std::int32_t value = 0;
            ASSERT_TRUE(long_window || convert_token_portable(end, value));
            expected.push_back(value);
        }
        windows.resize(4 * 8, ' ');
        std::int32_t values[8];
        const int converted = convert_windows_avx2(windows.data(), count, values);
        ASSERT_EQ(converted, first_long) << "round " << round;
        for (int i = 0; i < converted; ++i) {
            ASSERT_EQ(values[i], expected[static_cast<std::size_t>(i)]) << "round " << round << ", token " << i;
        }
    }
}

TEST(batch_reader, converts_long_windows_as_the_portable_form_converts_their_tokens)
{
    SKIP_WITHOUT_AVX2();
    // Tokens of one to sixteen digits, signed or not, the values near the range's ends
    // among them, after bytes that may be another token's, a sign or white space; the
    // window is the sixteen bytes that end at the token's last digit, so that the token
    // starts at every place in it, or before it.
    std::mt19937 random(20261223);
    const std::string before_bytes = "0123456789- \n\r+x";
    const char* const edges[] = {"2147483647", "2147483648", "2147483649", "4294967295", "9999999999",
                                 "0000000001", "1000000000", "0"};
    for (int round = 0; round < 200000; ++round) {
        std::string context(16, ' ');
        for (char& c : context) {
            c = before_bytes[random() % before_bytes.size()];
        }
        const int sign = static_cast<int>(random() % 3);
        context.push_back(sign == 0 ? '-' : sign == 1 ? ' ' : '+');
        if (random() % 4 == 0) {
            context += edges[random() % (sizeof edges / sizeof edges[0])];
        } else {
            const std::size_t digits = 1 + random() % 16;
            for (std::size_t d = 0; d < digits; ++d) {
                context.push_back(static_cast<char>('0' + random() % 10));
            }
        }
        const char* const end = context.c_str() + context.size() - 1;
        std::int32_t expected = 0;
        std::int32_t got = 0;
        const bool taken = convert_token_portable(end, expected);
        ASSERT_EQ(convert_long_window_avx2(end, got), taken) << context;
        if (taken) {
            ASSERT_EQ(got, expected) << context;
        }
    }
}

// The numbers of the byte-by-byte reader, in whole pairs, and the bytes taken wherever
// the batched reading knows them.
void expect_same_reading(const batched_reading& got, const std::string& bytes, std::size_t block_size)
{
    const reading expected = in_pairs(read_all(bytes, block_size));
    ASSERT_FALSE(got.batch_too_large);
    ASSERT_EQ(got.read.numbers, expected.numbers);
    for (std::size_t i = 0; i < got.read.consumed.size(); ++i) {
        if (got.read.consumed[i] != 0) {
            ASSERT_EQ(got.read.consumed[i], expected.consumed[i]) << "after number " << i;
        }
    }
}

// Lines of short numbers (or wide ones, over the whole 32-bit range), signed and not,
// between white space of every kind and CR LF line ends, and now and then what the batch
// leaves to read_pair: a longer number, a "+", leading zeros, a number out of range, a
// byte that is no token.
std::string random_plain_stream(std::mt19937& random, int lines, int odd_one_in, bool wide)
{
    static const char* const separators[] = {" ", "\n", "\r\n", "\t", "  ", "\v", "\f", "\r", " \r\n "};
    static const char* const odd_tokens[] = {"1234", "+5", "0001", "-2147483648", "2147483648", "99999999999",
                                             "x", "-", "--1", "7+"};
    std::string bytes;
    for (int i = 0; i < 2 * lines; ++i) {
        bytes += separators[random() % (sizeof separators / sizeof separators[0])];
        if (odd_one_in > 0 && random() % static_cast<unsigned>(odd_one_in) == 0) {
            bytes += odd_tokens[random() % (sizeof odd_tokens / sizeof odd_tokens[0])];
        } else if (wide) {
            bytes += std::to_string(static_cast<std::int32_t>(random()));
        } else {
            bytes += std::to_string(static_cast<int>(random() % 2000) - 1000);
        }
    }
    return bytes;
}

constexpr std::size_t batch_block_sizes[] = {1, 7, 33, 41, 64, 100, 4096, 128 * 1024};

// Each batch form on its own, and the two together as the program runs them.
struct batch_form {
    const char* name;
    pair_batch_reader read;
};
const batch_form batch_forms[] = {{"short, then long", read_pair_batch_avx2},
                                  {"short", read_short_pair_batch_avx2},
                                  {"long", read_long_pair_batch_avx2}};

TEST(batch_reader, reads_what_the_byte_by_byte_reader_reads)
{
    SKIP_WITHOUT_AVX2();
    std::mt19937 random(20261223);
    int pairs_in_batches[std::size(batch_forms)] = {};
    for (int round = 0; round < 600; ++round) {
        const std::string bytes = random_plain_stream(random, 1 + static_cast<int>(random() % 300),
                                                      static_cast<int>(random() % 4) * 40, round % 3 == 0);
        for (std::size_t block_size : batch_block_sizes) {
            for (int wanted : {1, 3, batch_pair_count}) {
                for (std::size_t form = 0; form < std::size(batch_forms); ++form) {
                    SCOPED_TRACE(testing::Message() << "round " << round << ", blocks of " << block_size
                                                    << ", batches of " << wanted << ", " << batch_forms[form].name);
                    const batched_reading got = read_all_in_batches(bytes, block_size, batch_forms[form].read, wanted);
                    expect_same_reading(got, bytes, block_size);
                    pairs_in_batches[form] += got.pairs_in_batches;
                }
            }
        }
    }
    for (int pairs : pairs_in_batches) {
        EXPECT_GT(pairs, 100000);  // the batches did read, not only read_pair
    }
}

TEST(batch_reader, reads_lines_that_meet_a_block_end_anywhere)
{
    SKIP_WITHOUT_AVX2();
    // Plain lines, then one that slides over the end of a block, a chunk and a group of
    // eight bytes one byte at a time, among them the tokens that stop a batch.
    const char* const lines[] = {"\n1 2", "\r\n303 -303", "\n-7 0", "\n1234 5", "\n12 +3", "\n12 3x", "\n-1 --1",
                                 "\n999 1000", "\n0 00000000000000000001", "\n5 -", "\n-2147483648 2147483647",
                                 "\n2147483648 1", "\n1 -2147483649", "\n123456789 1234567890", "\n12345678901 1"};
    constexpr std::size_t block_size = 200;
    for (const char* line : lines) {
        for (std::size_t offset = 0; offset <= 100; ++offset) {
            std::string bytes(offset, ' ');
            for (int i = 0; i < 12; ++i) {
                bytes += i % 2 == 0 ? "\n12 -34" : "\n-1234567 89012";
            }
            bytes += line;
            for (int i = 0; i < 12; ++i) {
                bytes += "\n5 6";
            }
            bytes += "\n";
            SCOPED_TRACE(testing::Message() << "line " << line + 1 << ", " << offset << " spaces first");
            for (int wanted : {1, 2, 5, batch_pair_count}) {
                for (const batch_form& form : batch_forms) {
                    SCOPED_TRACE(form.name);
                    expect_same_reading(read_all_in_batches(bytes, block_size, form.read, wanted), bytes, block_size);
                }
            }
        }
    }
}

TEST(batch_reader, takes_no_more_pairs_than_asked_and_leaves_what_follows_unread)
{
    SKIP_WITHOUT_AVX2();
    // Garbage right after the last pair wanted, in the same chunk: it is not the
    // batch's to refuse. The count comes far enough into the block for a batch.
    const std::string bytes = std::string(15, ' ') + "3\n1 2\n3 4\n-5 6\nx+- 99999999999 junk junk junk junk junk\n";
    for (const batch_form& form : batch_forms) {
        SCOPED_TRACE(form.name);
        std::FILE* file = file_holding(bytes);
        tight_block<char> block = tight_block_of<char>(256 + block_padding);
        number_reader reader = start_reading(file, block.data(), 256);
        ASSERT_EQ(read_number(reader), 3);
        tight_block<std::int32_t> dimensions = tight_block_of<std::int32_t>(batch_dimensions_size);
        ASSERT_EQ(form.read(reader, dimensions.data(), 3), 3);
        EXPECT_EQ(std::vector<std::int32_t>(dimensions.data(), dimensions.data() + 6),
                  (std::vector<std::int32_t>{1, 2, 3, 4, -5, 6}));
        EXPECT_EQ(bytes_consumed(reader), bytes.find("\nx"));
        EXPECT_EQ(form.read(reader, dimensions.data(), 1), 0);
        EXPECT_TRUE(intact(block) && intact(dimensions));
        std::fclose(file);
    }
}

TEST(batch_reader, reads_each_shape_of_pair_at_every_offset_across_a_block_end)
{
    SKIP_WITHOUT_AVX2();
    // Pairs of the numbers that the batches take or stop at (up to four digits, ten and
    // eleven, each sign, the range's edges), twice, in blocks of 100 bytes, so that the
    // block's end falls at every byte of the first; and before them plain pairs from the
    // first batch's start, which comes at every place of the 32 of a chunk, so that the
    // batch's last chunk ends at every place before the block's end. Each form alone, and
    // through the loop of reading, in batches of 32 pairs, against "%d".
    std::vector<std::string> numbers;
    for (const std::string& number : edge_numbers()) {
        const std::size_t digits = number.size() - (number[0] == '-' || number[0] == '+' ? 1 : 0);
        if (digits <= 4 || digits >= 10) {
            numbers.push_back(number);
        }
    }
    const std::vector<std::string> shapes = pair_shapes({"\n"}, numbers, numbers);
    constexpr std::size_t block_size = 100;
    constexpr std::size_t nearest_batch_start = 16;  // the long batch's: 16 bytes into the block
    int pairs_in_batches[std::size(batch_forms)] = {};
    for (const std::string& shape : shapes) {
        for (std::size_t start = block_size - shape.size() - 1; start <= block_size + 1; ++start) {
            for (std::size_t batch_start = nearest_batch_start; batch_start < nearest_batch_start + chunk_size;
                 ++batch_start) {
                // "7 8" read alone, then plain pairs of four bytes up to the shape.
                const std::size_t filler = start - batch_start;
                std::string bytes = std::string(batch_start - 3, ' ') + "7 8" + std::string(filler % 4, ' ');
                for (std::size_t pair = 0; pair < filler / 4; ++pair) {
                    bytes += pair % 2 == 0 ? "\n5 6" : " -9 ";
                }
                bytes += shape + shape + "\n";
                SCOPED_TRACE(testing::Message() << "[" << escaped(bytes) << "]");
                const reading expected = read_as_percent_d(bytes);
                for (std::size_t form = 0; form < std::size(batch_forms); ++form) {
                    SCOPED_TRACE(batch_forms[form].name);
                    const batched_reading got =
                        read_all_in_batches(bytes, block_size, batch_forms[form].read, batch_pair_count, bytes_from::memory);
                    ASSERT_FALSE(got.batch_too_large);
                    ASSERT_EQ(got.read.numbers, in_pairs(expected).numbers);
                    ASSERT_TRUE(got.read.blocks_intact);
                    pairs_in_batches[form] += got.pairs_in_batches;
                    const numbers_reading looped =
                        read_all_with_read_numbers(bytes, block_size, batch_forms[form].read, 2, 256);
                    ASSERT_EQ(looped.numbers, expected.numbers);
                    ASSERT_EQ(looped.end, numbers_end_of(bytes, expected));
                    ASSERT_TRUE(looped.blocks_intact);
                }
            }
        }
    }
    for (int pairs : pairs_in_batches) {
        EXPECT_GT(pairs, 1000000);  // the batches did read, not only read_pair
    }
}

#else

TEST(batch_reader, has_no_form_to_test_on_this_target)
{
    GTEST_SKIP() << "the batch reader has a form in x86 SIMD instructions only";
}

#endif

TEST(batch_reader, is_chosen_so_that_every_pair_is_read)
{
    // Whatever the processor, the chosen form reads pairs that read_pair then need not.
    const std::string bytes = std::string(16, ' ') + "2" + std::string(40, ' ') + "1 1\n2 2\n";
    std::FILE* file = file_holding(bytes);
    tight_block<char> block = tight_block_of<char>(256 + block_padding);
    number_reader reader = start_reading(file, block.data(), 256);
    ASSERT_EQ(read_number(reader), 2);
    tight_block<std::int32_t> dimensions = tight_block_of<std::int32_t>(batch_dimensions_size);
    const int pairs = choose_pair_batch_reader()(reader, dimensions.data(), 2);
    EXPECT_TRUE(pairs == 0 || pairs == 2);
    if (pairs == 2) {
        EXPECT_EQ(std::vector<std::int32_t>(dimensions.data(), dimensions.data() + 4),
                  (std::vector<std::int32_t>{1, 1, 2, 2}));
    }
    EXPECT_TRUE(intact(block) && intact(dimensions));
    std::fclose(file);
}

}  // namespace
