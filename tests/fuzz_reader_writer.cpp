// libFuzzer target: arbitrary bytes for the number reader, read one by one, in pairs,
// in batches and through the loop of reading that both roads share, with a block size
// the input chooses, for the parallel road in tiny stretches, and for the line writer,
// line by line and eight at once through blocks of any size, checked against slow,
// obviously correct references. Build with the fuzz preset (clang).

#include "line_writer.hpp"
#include "number_reader.hpp"
#include "test_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// "%d" taken literally: white space, an optional sign, digits; a value outside the
// 32-bit signed range is no number.
reading read_slowly(const std::string& bytes)
{
    reading result;
    std::size_t at = 0;
    for (;;) {
        while (at < bytes.size() && std::strchr(" \t\n\v\f\r", bytes[at]) != nullptr && bytes[at] != '\0') {
            ++at;
        }
        bool negative = false;
        if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) {
            negative = bytes[at] == '-';
            ++at;
        }
        std::string digits;
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            digits.push_back(bytes[at++]);
        }
        if (digits.empty()) {
            return result;
        }
        digits.erase(0, digits.find_first_not_of('0') == std::string::npos ? digits.size() - 1
                                                                             : digits.find_first_not_of('0'));
        if (digits.size() > 10) {
            return result;
        }
        const long long magnitude = std::stoll(digits);
        const long long value = negative ? -magnitude : magnitude;
        if (value < INT32_MIN || value > INT32_MAX) {
            return result;
        }
        result.numbers.push_back(static_cast<std::int32_t>(value));
        result.consumed.push_back(at);
    }
}

void fail(const char* what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

void check_reader(const std::string& bytes, std::size_t block_size, bool pairs)
{
    const reading got = pairs ? read_all_in_pairs(bytes, block_size) : read_all(bytes, block_size);
    const reading expected = pairs ? in_pairs(read_slowly(bytes)) : read_slowly(bytes);
    if (got.numbers != expected.numbers || got.consumed != expected.consumed) {
        fail(pairs ? "reader, in pairs" : "reader");
    }
}

// The batches, where this processor runs them, in batches of a size the input chooses:
// the same numbers as the slow reference, in whole pairs, and the same bytes taken
// wherever the batched reading knows them.
void check_batches(const std::string& bytes, std::size_t block_size, int wanted)
{
#ifdef RECTANGLES_HAS_AVX2_FORMS
    if (!processor_has_avx2()) {
        return;
    }
    const reading expected = in_pairs(read_slowly(bytes));
    for (pair_batch_reader form : {read_pair_batch_avx2, read_short_pair_batch_avx2, read_long_pair_batch_avx2}) {
        const batched_reading got = read_all_in_batches(bytes, block_size, form, wanted);
        if (got.batch_too_large || got.read.numbers != expected.numbers) {
            fail("reader, in batches");
        }
        for (std::size_t i = 0; i < got.read.consumed.size(); ++i) {
            if (got.read.consumed[i] != 0 && got.read.consumed[i] != expected.consumed[i]) {
                fail("reader, in batches: bytes taken");
            }
        }
    }
#else
    static_cast<void>(bytes), static_cast<void>(block_size), static_cast<void>(wanted);
#endif
}

// read_numbers, the loop of reading of both roads, with each batch reader of this
// processor's, called again and again as the single road calls it, up to limit numbers
// each time, through blocks of block_size bytes: the numbers of the slow reference, and
// where they end, whether the input ended there or the next token is no number.
void check_read_numbers(const std::string& bytes, std::size_t block_size, std::size_t limit)
{
    const reading expected = read_slowly(bytes);
    const std::size_t after = expected.consumed.empty() ? 0 : static_cast<std::size_t>(expected.consumed.back());
    const bool input_ends = bytes.find_first_not_of(" \t\n\v\f\r", after) == std::string::npos;
    std::vector<pair_batch_reader> forms = {read_no_pair_batch};
#ifdef RECTANGLES_HAS_AVX2_FORMS
    if (processor_has_avx2()) {
        forms.insert(forms.end(), {read_pair_batch_avx2, read_short_pair_batch_avx2, read_long_pair_batch_avx2});
    }
#endif
    const auto read = [](void* context, char* block, std::size_t capacity, bool& failed) {
        auto& rest = *static_cast<std::string_view*>(context);
        const std::size_t got = std::min(capacity, rest.size());
        std::memcpy(block, rest.data(), got);
        rest.remove_prefix(got);
        failed = false;
        return got;
    };
    std::vector<char> block(block_size + block_padding);
    std::vector<std::int32_t> values(limit + batch_dimensions_size);
    for (pair_batch_reader form : forms) {
        std::string_view rest = bytes;
        number_reader reader = start_reading(byte_source{read, &rest}, block.data(), block_size);
        std::vector<std::int32_t> got;
        numbers_read last{0, numbers_end::limit};
        while (last.end == numbers_end::limit) {
            last = read_numbers(reader, form, values.data(), limit);
            got.insert(got.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(last.count));
            if (last.end == numbers_end::limit && last.count != limit) {
                fail("read_numbers: fewer than its limit, yet at the limit");
            }
        }
        if (got != expected.numbers) {
            fail("read_numbers");
        }
        if ((last.end == numbers_end::input) != input_ends) {
            fail("read_numbers: where the input ends");
        }
    }
}

// Counts below 2^32 written eight lines at once where the processor has AVX2, through a
// block of capacity bytes that goes to the file as it fills, between the eight lines
// or inside a group of them: the lines of std::to_chars.
void check_narrow_lines(const std::uint8_t* data, std::size_t size, std::size_t capacity)
{
    // Four bytes a count, shifted right by the first one's low bits, so that counts of
    // every length come.
    std::vector<std::uint32_t> counts;
    std::string expected;
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        std::uint32_t count = 0;
        std::memcpy(&count, data + at, 4);
        counts.push_back(count >> (data[at] % 32));
        expected += std::to_string(counts.back()) + line_end;
    }
    std::vector<char> block(capacity);
    std::FILE* file = std::tmpfile();
    line_writer writer = start_writing(file, block.data(), capacity);
    if (!write_narrow_lines(writer, counts.data(), static_cast<int>(counts.size()))) {
        fail("writer, narrow lines: a write failed");
    }
    write_block(writer);
    std::rewind(file);
    const std::string lines = rest_of(file);
    std::fclose(file);
    if (lines != expected) {
        fail("writer, narrow lines");
    }
}

// The parallel road, in stretches of a few bytes with one to four workers: the lines
// and outcome of the slow reference.
void check_parallel_road(const std::string& bytes, std::size_t stretch_size, int workers)
{
    bool taken = false;
    const run_result expected = run_of(read_slowly(with_a_leading_mark_as_white_space(bytes)));
    if (run_in_parallel_on(bytes, stretch_size, workers, taken) != expected || !taken) {
        fail("parallel road");
    }
}

void check_writer(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t halves[2] = {0, 0};
    std::memcpy(halves, data, size < sizeof halves ? size : sizeof halves);
    const rectangle_count count{halves[0], halves[1]};
    char block[longest_line];
    std::FILE* file = std::tmpfile();
    line_writer writer = start_writing(file, block, sizeof block);
    write_line(writer, count);
    std::rewind(file);
    const std::string line = rest_of(file);
    finish_writing(writer);
    if (line != to_decimal_slowly(count) + line_end) {
        fail("writer");
    }
    // The wide writer's other forms, which write_line may not take on this build.
    char digits[longest_line];
    if (std::string(digits, write_wide_decimal_portable(digits, count)) != to_decimal_slowly(count)) {
        fail("writer, portable");
    }
    if (std::string(digits, write_wide_decimal_in_32_bit_words(digits, count)) != to_decimal_slowly(count)) {
        fail("writer, in 32-bit words");
    }
#ifdef RECTANGLES_HAS_AVX2_WIDE_DIGITS
    if (processor_has_avx2() && std::string(digits, write_wide_decimal_avx2(digits, count)) != to_decimal_slowly(count)) {
        fail("writer, in AVX2");
    }
#endif
#ifdef RECTANGLES_HAS_AVX2_FORMS
    // Eight lines at once, of the counts below 2^32 that the input's first 32 bytes make.
    if (processor_has_avx2()) {
        std::uint32_t values[8] = {};
        std::memcpy(values, data, size < sizeof values ? size : sizeof values);
        char room[eight_narrow_lines_headroom + eight_narrow_lines_room];
        char* const lines = room + eight_narrow_lines_headroom;
        std::string expected;
        for (std::uint32_t value : values) {
            expected += to_decimal_slowly({0, value}) + line_end;
        }
        if (std::string(lines, write_eight_narrow_lines_avx2(lines, values)) != expected) {
            fail("writer, eight lines at once");
        }
    }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the block size and the way of reading; the rest is input.
    static constexpr std::size_t block_sizes[] = {1, 2, 3, 7, 8, 9, 16, 41, 64, 65536};
    const std::size_t block_size = block_sizes[data[0] % (sizeof block_sizes / sizeof block_sizes[0])];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    check_reader(bytes, block_size, (data[0] & 0x80) != 0);
    check_batches(bytes, block_size, 1 + (data[0] >> 3) % batch_pair_count);
    check_parallel_road(bytes, 1 + data[0] % 11, 1 + (data[0] >> 4) % 4);
    // Blocks from the smallest to more than a batch needs, and limits below, at and past
    // a batch's pairs.
    static constexpr std::size_t numbers_blocks[] = {1, 7, 48, 49, 50, 64, 100, 65536};
    static constexpr std::size_t limits[] = {1, 2, 3, 63, 64, 65, 100, 4096};
    check_read_numbers(bytes, numbers_blocks[data[0] % 8], limits[data[0] / 8 % 8]);
    // The least room for eight lines at once, and up to 256 bytes more.
    constexpr std::size_t least_for_eight = eight_narrow_lines_headroom + longest_line + eight_narrow_lines_room;
    check_narrow_lines(data + 1, size - 1, data[0] < 8 ? longest_line + data[0] : least_for_eight - 8 + data[0]);
    check_writer(data + 1, size - 1);
    return 0;
}
