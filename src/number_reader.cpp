#include "number_reader.hpp"

#include <bit>
#include <cstring>

namespace {

// The eight bytes at p as one word, the byte at p the lowest, on any byte order.
std::uint64_t load_eight_bytes(const char* p)
{
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i, word >>= 8) {
            swapped = (swapped << 8) | (word & 0xFF);
        }
        word = swapped;
    }
    return word;
}

constexpr std::uint64_t every_byte = 0x0101'0101'0101'0101u;

// word with '0' taken from every byte by exclusive or: the digits become their values,
// 0 to 9, and every other byte a value of 10 or more. No byte affects another.
std::uint64_t digit_values(std::uint64_t word)
{
    return word ^ (every_byte * '0');
}

// How many of the bytes of x, a word of digit_values, from the lowest, are digits. A
// byte is 10 or more exactly when its top bit is set, or when its low seven bits plus
// 0x76 reach 0x80; that sum stays below 0x100, so no byte carries into the next and
// every byte is judged on its own. The lowest flagged byte ends the run.
int digit_run_length(std::uint64_t x)
{
    const std::uint64_t flags = (((x & (every_byte * 0x7F)) + every_byte * 0x76) | x) & (every_byte * 0x80);
    return flags == 0 ? 8 : std::countr_zero(flags) / 8;
}

// A magnitude above both 2^31 - 1 and 2^31: digits past it cannot bring the number back
// into range, so accumulation stops growing there and cannot overflow.
constexpr std::uint64_t beyond_any_int32 = 2'147'483'649u;

struct digit_run {
    std::uint32_t value;  // of the first `length` digits
    int length;           // how many of the eight bytes, from the lowest, are digits
};

// The digits at the bottom of x, a word of digit_values, all at once: their values are
// shifted to the top of the word, with zero bytes below them that read as leading
// zeros, and combined pairwise: 8 digits into 4 numbers below 100 (each byte pair times
// 10 plus its neighbour), those into 2 below 10^4, then one below 10^8.
digit_run leading_digits(std::uint64_t x)
{
    const int length = digit_run_length(x);
    if (length == 0) {
        return {0, 0};
    }
    std::uint64_t lanes = x << (64 - 8 * length);
    lanes = lanes * 10 + (lanes >> 8);
    constexpr std::uint64_t pairs_0_and_2 = 0x0000'00FF'0000'00FFu;
    constexpr std::uint64_t times_100_and_10e6 = 100u + (1'000'000ull << 32);
    constexpr std::uint64_t times_1_and_10e4 = 1u + (10'000ull << 32);
    lanes = ((lanes & pairs_0_and_2) * times_100_and_10e6 + ((lanes >> 16) & pairs_0_and_2) * times_1_and_10e4) >> 32;
    return {static_cast<std::uint32_t>(lanes), length};
}

// The number with this sign and magnitude, if it is in the 32-bit signed range.
std::optional<std::int32_t> to_int32(bool negative, std::uint64_t magnitude)
{
    constexpr std::uint64_t largest_positive = 2'147'483'647u;  // 2^31 - 1
    constexpr std::uint64_t largest_negative = 2'147'483'648u;  // 2^31, as a magnitude
    if (magnitude > (negative ? largest_negative : largest_positive)) {
        return std::nullopt;
    }
    const auto wide = static_cast<std::int64_t>(magnitude);
    return static_cast<std::int32_t>(negative ? -wide : wide);
}

std::uint64_t add_digit(std::uint64_t magnitude, unsigned digit)
{
    const std::uint64_t next = magnitude * 10 + digit;
    return next < beyond_any_int32 ? next : beyond_any_int32;
}

// Where read_pair's fast path stops starting, for size bytes of data at block: the last
// place with short_pair_reach bytes of data from it is just before.
const char* pairs_end(const char* block, std::size_t size)
{
    return size >= short_pair_reach ? block + (size - short_pair_reach + 1) : block;
}

// Makes the next byte available at reader.position; false at the end of the input.
bool refill(number_reader& reader)
{
    if (reader.position != reader.end) {
        return true;
    }
    if (reader.no_more_blocks) {
        return false;
    }
    reader.consumed_before_block += static_cast<std::uint64_t>(reader.end - reader.block);
    const std::size_t got = std::fread(reader.block, 1, reader.capacity, reader.file);
    if (got < reader.capacity) {
        reader.no_more_blocks = true;
        reader.read_failed = std::ferror(reader.file) != 0;
    }
    reader.block[got] = '\0';
    reader.position = reader.block;
    reader.end = reader.block + got;
    reader.pairs_end = pairs_end(reader.block, got);
    return got != 0;
}

// Byte by byte, refilling the block wherever a token crosses its end. Every path ends
// with a refill or a refusal, so a number is never taken from a failed read.
std::optional<std::int32_t> read_number_across_blocks(number_reader& reader)
{
    while (refill(reader) && is_space(*reader.position)) {
        ++reader.position;
    }
    if (!refill(reader)) {
        return std::nullopt;
    }
    const bool negative = *reader.position == '-';
    if (negative || *reader.position == '+') {
        ++reader.position;
    }
    if (!refill(reader) || digit_value(*reader.position) > 9) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    do {
        magnitude = add_digit(magnitude, digit_value(*reader.position));
        ++reader.position;
    } while (refill(reader) && digit_value(*reader.position) <= 9);
    if (reader.read_failed) {
        return std::nullopt;
    }
    return to_int32(negative, magnitude);
}

}  // namespace

// Any token, from the block while it lies wholly inside and has at most fifteen digits,
// eight at a time. The sentinel after the data is neither space nor digit, so the scans
// stop there without a bounds check; fifteen digits fit exactly in 64 bits. Any other
// token is read again from its start, byte by byte across blocks.
std::optional<std::int32_t> read_number(number_reader& reader)
{
    const char* p = reader.position;
    while (is_space(*p)) {
        ++p;
    }
    const char* const token = p;
    const bool negative = *p == '-';
    if (negative || *p == '+') {
        ++p;
    }
    const digit_run first = leading_digits(digit_values(load_eight_bytes(p)));
    p += first.length;
    std::uint64_t magnitude = first.value;
    bool exact = true;
    if (first.length == 8) {
        constexpr std::uint64_t ten_to_the[] = {1u, 10u, 100u, 1'000u, 10'000u, 100'000u, 1'000'000u, 10'000'000u};
        const digit_run second = leading_digits(digit_values(load_eight_bytes(p)));
        p += second.length;
        exact = second.length < 8;
        magnitude = magnitude * ten_to_the[second.length % 8] + second.value;
    }
    if (p == reader.end || !exact) {
        reader.position = token;
        return read_number_across_blocks(reader);
    }
    reader.position = p;
    if (first.length == 0) {
        return std::nullopt;
    }
    return to_int32(negative, magnitude);
}

number_reader start_reading(std::FILE* file, char* block, std::size_t capacity)
{
    block[0] = '\0';
    return {file, block, capacity, block, block, block, 0, false, false};
}

std::uint64_t bytes_consumed(const number_reader& reader)
{
    return reader.consumed_before_block + static_cast<std::uint64_t>(reader.position - reader.block);
}
