// libFuzzer target: arbitrary bytes for the number reader, read one by one, in pairs
// and in batches with a block size the input chooses, for the parallel road in tiny
// stretches, and for the line writer, line by line and eight at once, checked against
// slow, obviously correct references. Build with the fuzz preset (clang).

#include "line_writer.hpp"
#include "number_reader.hpp"
#include "test_support.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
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

// The parallel road, in stretches of a few bytes with one to four workers: the lines
// and outcome of the slow reference.
void check_parallel_road(const std::string& bytes, std::size_t stretch_size, int workers)
{
    bool taken = false;
    if (run_in_parallel_on(bytes, stretch_size, workers, taken) != run_of(read_slowly(bytes)) || !taken) {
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
    check_writer(data + 1, size - 1);
    return 0;
}
