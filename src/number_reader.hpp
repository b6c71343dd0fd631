#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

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
    std::uint64_t consumed_before_block;  // bytes of the file before the block's data
    bool no_more_blocks;     // the file has ended, or reading it failed
    bool read_failed;
};

// Room after a block's data, for a sentinel byte that ends every scan.
constexpr std::size_t block_padding = 1;

// block must hold capacity + block_padding bytes; capacity must be at least 1.
number_reader start_reading(std::FILE* file, char* block, std::size_t capacity);

// Reads the next number into value. Returns false when there is none: the input ends,
// the next token is not a number, the number is out of range, or reading fails. After
// a false return the reader is not to be used again.
inline bool read_number(number_reader& reader, std::int32_t& value);

// How many bytes of the file the numbers read so far have taken.
std::uint64_t bytes_consumed(const number_reader& reader);

// What read_number leaves to a slower loop: a token that reaches the end of the block,
// or has more than ten digits. Reads the next number byte by byte, refilling the block.
bool read_number_across_blocks(number_reader& reader, std::int32_t& value);

// The white space of the C locale: space, and tab, line feed, vertical tab, form feed
// and carriage return, which are the bytes 9 to 13.
inline bool is_space(char c)
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

inline unsigned digit_value(char c)
{
    return static_cast<unsigned char>(c - '0');  // above 9 for every byte but a digit
}

// The number with this sign and magnitude, if it is in the 32-bit signed range.
inline bool to_int32(bool negative, std::uint64_t magnitude, std::int32_t& value)
{
    constexpr std::uint64_t largest_positive = 2'147'483'647u;  // 2^31 - 1
    constexpr std::uint64_t largest_negative = 2'147'483'648u;  // 2^31, as a magnitude
    if (magnitude > (negative ? largest_negative : largest_positive)) {
        return false;
    }
    const auto wide = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -wide : wide);
    return true;
}

// Inline, since it runs twice a case: the common token, wholly inside the block and of
// at most ten digits. The sentinel after the data is neither space nor digit, so the
// scans stop there without a bounds check. Ten digits stay below 2^34, so the 64-bit
// magnitude is exact; any other token is read again from its start, the slow way.
inline bool read_number(number_reader& reader, std::int32_t& value)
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
    const char* const digits = p;
    std::uint64_t magnitude = 0;
    for (unsigned digit = digit_value(*p); digit <= 9; digit = digit_value(*++p)) {
        magnitude = magnitude * 10 + digit;  // wraps harmlessly past 19 digits: not used then
    }
    constexpr std::ptrdiff_t most_exact_digits = 10;
    if (p == reader.end || p - digits > most_exact_digits) {
        reader.position = token;
        return read_number_across_blocks(reader, value);
    }
    reader.position = p;
    return p != digits && to_int32(negative, magnitude, value);
}
