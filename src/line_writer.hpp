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
    char* flush_at;  // the block goes to the file once a line ends here or later
    char* position;  // where the next line goes
    bool failed;     // a write has failed: nothing more reaches the file
};

// The room a line may need: the 39 digits of 2^128 - 1 and the line end, and the bytes
// past them that a store of eight digits at once may write.
constexpr std::size_t longest_line = 48;

// capacity must be at least longest_line.
line_writer start_writing(std::FILE* file, char* block, std::size_t capacity);

// Appends the count's decimal digits, without sign or leading zeros, and a line end.
// Returns false once a write to the file has failed (writer.failed).
inline bool write_line(line_writer& writer, rectangle_count count);

// Writes what is left, closes the file, and tells whether every line reached it.
bool finish_writing(line_writer& writer);

// Out of line, for write_line: the digits of a count of 10^10 or more, written at out;
// returns their end. And the write of a full block to the file.
char* write_wide_decimal(char* out, rectangle_count count);
void write_block(line_writer& writer);

// The eight decimal digits of value, below 10^8, as eight bytes of a word, each holding
// one digit's value (0 to 9), the first digit in the lowest byte.
//
// Division by constants, several numbers at a time: the two halves of value, below
// 10^4, go in the two 32-bit halves of a word. floor(x * 10486 / 2^20) = floor(x / 100)
// for every x below 10^4 (the error, x * 2.3e-7, stays under 0.01), and the products stay
// inside their halves; this splits each half into two numbers below 100, one per 16 bits.
// floor(x * 103 / 2^10) = floor(x / 10) for every x below 100 (error under 0.06, against a
// fractional part of at most 0.9), and x * 103 < 2^16 stays inside its 16 bits; this
// splits those into one digit per byte.
inline std::uint64_t eight_digit_values(std::uint32_t value)
{
    const std::uint64_t halves = (value / 10'000) | (std::uint64_t{value % 10'000} << 32);
    const std::uint64_t hundreds = ((halves * 10'486) >> 20) & 0x0000'007F'0000'007Fu;
    const std::uint64_t quarters = hundreds | ((halves - hundreds * 100) << 16);
    const std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F'000F'000F'000Fu;
    return tens | ((quarters - tens * 10) << 8);
}

// Stores the low `length` bytes of word at out, the lowest first, on any byte order.
// Writes eight bytes: the room after the line is there for it.
inline char* store_bytes(char* out, std::uint64_t word, int length)
{
    if constexpr (std::endian::native == std::endian::big) {
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i, word >>= 8) {
            swapped = (swapped << 8) | (word & 0xFF);
        }
        word = swapped;
    }
    std::memcpy(out, &word, sizeof word);
    return out + length;
}

constexpr std::uint64_t ascii_zeros = 0x3030'3030'3030'3030u;  // '0' in every byte

// Writes exactly eight digits of value, below 10^8, leading zeros kept.
inline char* write_eight_digits(char* out, std::uint32_t value)
{
    return store_bytes(out, eight_digit_values(value) + ascii_zeros, 8);
}

// Writes value, below 10^8, without leading zeros: they are the zero bytes at the
// bottom of its digit values, all but the last digit of zero.
inline char* write_up_to_eight_digits(char* out, std::uint32_t value)
{
    const std::uint64_t digits = eight_digit_values(value);
    const int leading_zeros = digits == 0 ? 7 : std::countr_zero(digits) / 8;
    return store_bytes(out, (digits + ascii_zeros) >> (8 * leading_zeros), 8 - leading_zeros);
}

constexpr std::uint32_t ten_to_the_8 = 100'000'000u;
// Writes value, below 100, without a leading zero; stores two bytes either way.
inline char* write_up_to_two_digits(char* out, std::uint32_t value)
{
    const std::uint32_t tens = value / 10;
    const std::uint32_t ones = value - tens * 10;
    out[0] = static_cast<char>('0' + (tens != 0 ? tens : ones));
    out[1] = static_cast<char>('0' + ones);
    return out + (tens != 0 ? 2 : 1);
}

// Inline, since it runs once a case: counts of up to ten digits, in a group of eight
// and up to two before it. Larger ones are rare enough to call out.
inline bool write_line(line_writer& writer, rectangle_count count)
{
    constexpr std::uint64_t ten_to_the_10 = 10'000'000'000u;
    char* out = writer.position;
    if (count.high == 0 && count.low < ten_to_the_8) {
        out = write_up_to_eight_digits(out, static_cast<std::uint32_t>(count.low));
    } else if (count.high == 0 && count.low < ten_to_the_10) {
        const auto leading = static_cast<std::uint32_t>(count.low / ten_to_the_8);
        out = write_up_to_two_digits(out, leading);
        out = write_eight_digits(out, static_cast<std::uint32_t>(count.low - std::uint64_t{leading} * ten_to_the_8));
    } else {
        out = write_wide_decimal(out, count);
    }
    *out++ = '\n';
    writer.position = out;
    if (out >= writer.flush_at) {
        write_block(writer);
        return !writer.failed;
    }
    return true;
}
