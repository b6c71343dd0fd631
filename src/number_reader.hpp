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
// is never wrapped or clamped but refused. Bytes that a read delivered are read before
// its failure counts: a failed read refuses only a token that needs a byte after them.

// Where a reader's blocks come from. read puts up to capacity bytes at block and returns
// how many: fewer only where the input ends, or where reading it failed, which then
// sets failed.
struct byte_source {
    std::size_t (*read)(void* context, char* block, std::size_t capacity, bool& failed);
    void* context;
};

struct number_reader {
    byte_source source;
    char* block;             // capacity bytes of data, then block_padding more
    std::size_t capacity;
    const char* position;    // next unread byte
    const char* end;         // end of the data in the block; *end is always '\0'
    const char* pairs_end;   // read_pair's fast path starts only before here; kept, not
                             // taken from end each case, which costs more
    std::uint64_t consumed_before_block;  // bytes of the file before the block's data
    bool no_more_blocks;     // the file has ended, or reading it failed
    bool read_failed;
};

// Room after a block's data for the sentinel byte that ends every scan.
constexpr std::size_t block_padding = 1;

// block must hold capacity + block_padding bytes; capacity must be at least 1. The
// first reads the stream of the C library, from where it stands.
number_reader start_reading(std::FILE* file, char* block, std::size_t capacity);
number_reader start_reading(byte_source source, char* block, std::size_t capacity);

// Makes the next byte available at reader.position, reading the next block where this
// one is read; false at the end of the input, or where reading failed.
bool next_byte_ready(number_reader& reader);

// Reads the next number. Returns nothing when there is none: the input ends, the next
// token is not a number, the number is out of range, or reading fails before the number
// has ended. After that the reader is not to be used again.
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

// Passes over a UTF-8 byte-order mark, the bytes EF BB BF, where the reader stands at
// the start of the input: Notepad and Windows PowerShell save one before the count, and
// it says only how the file is encoded. Called once, before the count, by each road,
// and nowhere else: the same bytes after it are a token that is not a number. False
// where the input starts with part of a mark only (EF, or EF BB, then another byte or
// the end), which is such a token too; the reader is then not to be used again.
bool skip_byte_order_mark(number_reader& reader);

// The white space of the C locale: space, tab, line feed, vertical tab, form feed and
// carriage return. A table: one load a byte, where two comparisons would be needed.
inline constexpr auto space_bytes = [] {
    std::array<std::uint8_t, 256> table{};
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r'}) {
        table[static_cast<unsigned char>(c)] = 1;
    }
    return table;
}();

inline bool is_space(char c)
{
    return space_bytes[static_cast<unsigned char>(c)] != 0;
}

// The digit's value, or a number above 9 for any other byte (those below '0' wrap).
inline unsigned digit_value(char c)
{
    return unsigned{static_cast<unsigned char>(c)} - unsigned{'0'};
}

// The number of this sign and magnitude, which must be in range for it: modulo 2^32, as
// C++20 defines the conversion, so that -2^31 comes out exactly.
inline std::int32_t with_sign(bool negative, std::uint32_t magnitude)
{
    return static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
}

// The magnitude of a short number, whose digits start at digits: one to ten digits,
// the value in range for its sign; then its value, and p moves past it. The digits go
// byte by byte, in a loop of fixed bound that the compiler unrolls: the branches are
// predicted, so the next token's position never waits for this one's digits, as it
// would if computed from them eight bytes at a time. A tenth digit is checked against
// the range; an eleventh, or a value out of range, is left to read_number.
inline bool read_short_magnitude(const char* digits, bool negative, const char*& p, std::int32_t& value)
{
    constexpr int most_unchecked_digits = 9;  // below 10^9: always in range
    std::uint32_t magnitude = 0;
    int length = 0;
    // Said, not left to the compiler's weighing of the caller's size: with a larger
    // batch driver GCC 12 kept the loop.
#pragma GCC unroll 9
    for (; length < most_unchecked_digits; ++length) {
        const unsigned digit = digit_value(digits[length]);
        if (digit > 9) {
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // Taken right after the loop, the compiler makes it a constant of each of its
    // unrolled exits: fewer instructions than taking it later.
    const char* after = digits + length;
    if (length == 0) {
        return false;
    }
    if (length == most_unchecked_digits) {
        // A tenth digit must keep the magnitude within 2^31 - 1, or 2^31 for a negative
        // number: below 214748364 any tenth digit does; at it, up to 7 or 8.
        const unsigned tenth = digit_value(digits[most_unchecked_digits]);
        if (tenth <= 9) {
            constexpr std::uint32_t top_nine_digits = 214'748'364u;  // (2^31 - 1) / 10
            const unsigned largest_last = negative ? 8u : 7u;
            if (digit_value(digits[most_unchecked_digits + 1]) <= 9 || magnitude > top_nine_digits ||
                (magnitude == top_nine_digits && tenth > largest_last)) {
                return false;
            }
            magnitude = magnitude * 10 + tenth;
            ++after;
        }
    }
    p = after;
    value = with_sign(negative, magnitude);
    return true;
}

// The commonest tokens: one byte of white space, an optional "-" and one to ten digits
// in range, starting at p. The sign is looked for only where a digit is not, and each
// sign gets its own copy of the digit loop, so that unsigned numbers pay nothing for
// it. Anything else (a "+", more white space, eleven digits or more, a value out of
// range) is left to read_number. It reads at most short_number_reach bytes, from p.
inline bool read_short_number(const char*& p, std::int32_t& value)
{
    if (!is_space(*p)) {
        return false;
    }
    if (digit_value(p[1]) <= 9) {
        return read_short_magnitude(p + 1, false, p, value);
    }
    return p[1] == '-' && read_short_magnitude(p + 2, true, p, value);
}

// The most bytes read_short_number reads, from where it starts: one of white space, a
// sign, ten digits and the byte after them.
constexpr std::size_t short_number_reach = 1 + 1 + 10 + 1;

// The most bytes read_pair's fast path reads, from where it starts: a CR, then the first
// number's, then, from the byte that ends it, the second's. They must all be data: the
// last byte read ends the second number, and at the end of the block a number may go on
// in the next.
constexpr std::size_t short_pair_reach = 1 + short_number_reach + short_number_reach - 1;

// The commonest pair, taken whole when it starts far enough before the end of the
// block; false, having read nothing, for any other. A line ended by CR LF costs what
// one ended by LF costs: the CR that ends the last number is passed over once a line,
// and the LF is then the white space before this one, as a blank is before the second
// number.
inline bool read_short_pair(number_reader& reader, number_pair& pair)
{
    const char* p = reader.position;
    if (p < reader.pairs_end) {
        if (*p == '\r') {
            ++p;
        }
        if (read_short_number(p, pair.first) && read_short_number(p, pair.second)) {
            reader.position = p;
            return true;
        }
    }
    return false;
}

// Inline, since it runs once a case: the commonest pair, or else the pair read number
// by number the general way.
inline bool read_pair(number_reader& reader, number_pair& pair)
{
    if (read_short_pair(reader, pair)) {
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
