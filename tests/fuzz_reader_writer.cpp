// libFuzzer target: arbitrary bytes for the number reader, read one by one and in
// pairs with a block size the input chooses, and for the line writer, checked against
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

struct reading {
    std::vector<std::int32_t> numbers;
    std::vector<std::uint64_t> consumed;
};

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

void check_reader(const std::string& bytes, std::size_t block_size, bool in_pairs)
{
    std::FILE* file = file_holding(bytes);
    std::vector<char> block(block_size + block_padding);
    number_reader reader = start_reading(file, block.data(), block_size);
    reading got;
    if (in_pairs) {
        while (const std::optional<number_pair> pair = read_pair(reader)) {
            got.numbers.insert(got.numbers.end(), {pair->first, pair->second});
            got.consumed.insert(got.consumed.end(), {0, bytes_consumed(reader)});
        }
    } else {
        while (const std::optional<std::int32_t> value = read_number(reader)) {
            got.numbers.push_back(*value);
            got.consumed.push_back(bytes_consumed(reader));
        }
    }
    std::fclose(file);
    reading expected = read_slowly(bytes);
    if (in_pairs) {
        expected.numbers.resize(expected.numbers.size() / 2 * 2);
        expected.consumed.resize(expected.numbers.size());
        for (std::size_t i = 0; i < expected.consumed.size(); i += 2) {
            expected.consumed[i] = 0;
        }
    }
    if (got.numbers != expected.numbers || got.consumed != expected.consumed) {
        fail(in_pairs ? "reader, in pairs" : "reader");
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
    if (line != to_decimal_slowly(count) + "\n") {
        fail("writer");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the block size and the way of reading; the rest is input.
    static constexpr std::size_t block_sizes[] = {1, 2, 3, 7, 8, 9, 16, 64, 65536};
    const std::size_t block_size = block_sizes[data[0] % (sizeof block_sizes / sizeof block_sizes[0])];
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    check_reader(bytes, block_size, (data[0] & 0x80) != 0);
    check_writer(data + 1, size - 1);
    return 0;
}
