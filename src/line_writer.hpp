#pragma once

#include "rectangles_in_grid.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Writes counts to a file, one decimal line each, through a block of the caller's that
// goes to the file whenever it fills.
struct line_writer {
    std::FILE* file;
    char* block;
    std::size_t capacity;
    char* position;  // where the next line goes
    bool failed;     // a write has failed: nothing more reaches the file
};

// The longest line: the 39 digits of 2^128 - 1 and the line end.
constexpr std::size_t longest_line = 40;

// capacity must be at least longest_line.
line_writer start_writing(std::FILE* file, char* block, std::size_t capacity);

// Appends the count's decimal digits, without sign or leading zeros, and a line end.
// A failure shows in writer.failed.
inline void write_line(line_writer& writer, rectangle_count count);

// Writes what is left, closes the file, and tells whether every line reached it.
bool finish_writing(line_writer& writer);

// Out of line, for write_line: the digits of a count past 64 bits, written at out;
// returns their end. And the write of a full block to the file.
char* write_wide_decimal(char* out, rectangle_count count);
void write_block(line_writer& writer);

inline constexpr char two_digits[] =
    "00010203040506070809"
    "10111213141516171819"
    "20212223242526272829"
    "30313233343536373839"
    "40414243444546474849"
    "50515253545556575859"
    "60616263646566676869"
    "70717273747576777879"
    "80818283848586878889"
    "90919293949596979899";

inline constexpr std::uint64_t powers_of_ten[] = {
    1u,
    10u,
    100u,
    1'000u,
    10'000u,
    100'000u,
    1'000'000u,
    10'000'000u,
    100'000'000u,
    1'000'000'000u,
    10'000'000'000u,
    100'000'000'000u,
    1'000'000'000'000u,
    10'000'000'000'000u,
    100'000'000'000'000u,
    1'000'000'000'000'000u,
    10'000'000'000'000'000u,
    100'000'000'000'000'000u,
    1'000'000'000'000'000'000u,
    10'000'000'000'000'000'000u,
};

// The number of decimal digits of value, at least 1. With b the bit length of value,
// b * 1233 / 4096 is floor(b * log10(2)) for every b up to 64, and the digit count is
// that or one more; one comparison tells which. value | 1 has the same digit count as
// value (no power of ten is odd) and gives 0 one digit.
inline int decimal_length(std::uint64_t value)
{
    const std::uint64_t odd = value | 1;
    const int bits = 64 - std::countl_zero(odd);
    const int guess = (bits * 1233) >> 12;
    return guess + (odd >= powers_of_ten[guess] ? 1 : 0);
}

// Writes the digits of value so that they end just before end, two at a time from the
// last.
inline void write_digits_backward(char* end, std::uint64_t value)
{
    while (value >= 100) {
        end -= 2;
        std::memcpy(end, &two_digits[(value % 100) * 2], 2);
        value /= 100;
    }
    if (value >= 10) {
        std::memcpy(end - 2, &two_digits[value * 2], 2);
    } else {
        end[-1] = static_cast<char>('0' + value);
    }
}

// Inline, since it runs once a case; counts past 64 bits are rare enough to call out.
inline void write_line(line_writer& writer, rectangle_count count)
{
    char* out = writer.position;
    if (count.high == 0) {
        out += decimal_length(count.low);
        write_digits_backward(out, count.low);
    } else {
        out = write_wide_decimal(out, count);
    }
    *out++ = '\n';
    writer.position = out;
    if (static_cast<std::size_t>(writer.block + writer.capacity - out) < longest_line) {
        write_block(writer);
    }
}
