#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

// Reads the decimal integers of a file in sequence, through a block of the caller's.
// A number is what the conversion "%d" takes: C-locale white space skipped, an optional
// "+" or "-", one or more decimal digits, ending at the first byte that is not a digit,
// which stays unread. Only values in the 32-bit signed range are numbers: anything else
// is never wrapped or clamped but refused.
struct number_reader {
    std::FILE* file;
    char* block;             // capacity bytes of data, then block_padding more
    std::size_t capacity;
    const char* position;    // next unread byte
    const char* end;         // end of the data in the block; *end is always '\0'
    const char* pairs_end;   // read_pair's fast path starts only before here; kept, not
                             // taken from end each case: two instructions a case fewer
    std::uint64_t consumed_before_block;  // bytes of the file before the block's data
    bool no_more_blocks;     // the file has ended, or reading it failed
    bool read_failed;
};

// Room after a block's data: a sentinel byte that ends every scan, and enough after it
// that eight bytes can be loaded wherever a scan stops.
constexpr std::size_t block_padding = 8;

// block must hold capacity + block_padding bytes; capacity must be at least 1.
number_reader start_reading(std::FILE* file, char* block, std::size_t capacity);

// Reads the next number. Returns nothing when there is none: the input ends, the next
// token is not a number, the number is out of range, or reading fails. After that the
// reader is not to be used again.
std::optional<std::int32_t> read_number(number_reader& reader);

struct number_pair {
    std::int32_t first;
    std::int32_t second;
};

// Reads the next two numbers into pair, as read_number does; false when either is not
// there, and pair is then not to be used.
inline bool read_pair(number_reader& reader, number_pair& pair);

// How many bytes of the file the numbers read so far have taken.
std::uint64_t bytes_consumed(const number_reader& reader);

// The white space of the C locale: space, tab, line feed, vertical tab, form feed and
// carriage return. A table: one load a byte, where two comparisons would be needed.
inline constexpr auto space_bytes = [] {
    std::array<bool, 256> table{};
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

inline bool is_space(char c)
{
    return space_bytes[static_cast<unsigned char>(c)];
}

// The digit's value, or a number above 9 for any other byte (those below '0' wrap).
inline unsigned digit_value(char c)
{
    return unsigned{static_cast<unsigned char>(c)} - unsigned{'0'};
}

// The commonest token: one byte of white space and one to nine digits (always in
// range), starting at p; then its value, and p moves past it. Byte by byte, in a loop
// of fixed bound that the compiler unrolls: the branches are predicted, so the next
// token's position never waits for this one's digits, as it would if computed from
// them eight bytes at a time. It reads at most eleven bytes, from p.
inline bool read_short_number(const char*& p, std::int32_t& value)
{
    if (!is_space(*p)) {
        return false;
    }
    constexpr int most_digits = 9;
    std::uint32_t magnitude = 0;  // wraps at a tenth digit: not used then
    int length = 0;
    for (; length <= most_digits; ++length) {
        const unsigned digit = digit_value(p[1 + length]);
        if (digit > 9) {
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Taken before the checks, the compiler makes it a constant of each exit of the
    // unrolled loop: six instructions a case fewer (callgrind) than moving p after them.
    const char* const after = p + 1 + length;
    if (length == 0 || length > most_digits) {
        return false;
    }
    p = after;
    value = static_cast<std::int32_t>(magnitude);
    return true;
}

// The most bytes read_pair's fast path reads, from where it starts: eleven for the
// first number, then, from the byte that ends it, eleven for the second. They must all
// be data: the last byte read ends the second number, and at the end of the block a
// number may go on in the next.
constexpr std::size_t short_pair_reach = 11 + 11 - 1;

// Inline, since it runs once a case: the commonest pair, taken whole when it starts far
// enough before the end of the block, or else read number by number the general way.
inline bool read_pair(number_reader& reader, number_pair& pair)
{
    const char* p = reader.position;
    if (p < reader.pairs_end && read_short_number(p, pair.first) && read_short_number(p, pair.second)) {
        reader.position = p;
        return true;
    }
    const std::optional<std::int32_t> first = read_number(reader);
    const std::optional<std::int32_t> second = first ? read_number(reader) : std::nullopt;
    if (!second) {
        return false;
    }
    pair = {*first, *second};
    return true;
}
