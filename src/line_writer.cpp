#include "line_writer.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace {

constexpr char two_digits[] =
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

constexpr std::uint64_t powers_of_ten[] = {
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

constexpr std::uint32_t billion = 1'000'000'000u;  // the largest power of ten below 2^32
constexpr int digits_per_billion = 9;

// The number of decimal digits of value, at least 1. With b the bit length of value,
// b * 1233 / 4096 is floor(b * log10(2)) for every b up to 64, and the digit count is
// that or one more; one comparison tells which. value | 1 has the same digit count as
// value (no power of ten is odd) and gives 0 one digit.
int decimal_length(std::uint64_t value)
{
    const std::uint64_t odd = value | 1;
    const int bits = 64 - std::countl_zero(odd);
    const int guess = (bits * 1233) >> 12;
    return guess + (odd >= powers_of_ten[guess] ? 1 : 0);
}

// Writes the digits of value so that they end just before end, two at a time from the
// last.
void write_digits_backward(char* end, std::uint64_t value)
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

// Writes exactly nine digits of chunk, which is below one billion, leading zeros kept.
char* write_nine_digits(char* out, std::uint32_t chunk)
{
    for (int i = digits_per_billion; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + chunk % 10);
        chunk /= 10;
    }
    return out + digits_per_billion;
}

// Divides count by one billion in place and returns the remainder, by long division
// over 32-bit limbs: each step divides a number below 10^9 * 2^32 < 2^62 by 10^9.
std::uint32_t divide_by_billion(rectangle_count& count)
{
    const std::uint32_t limbs[] = {
        static_cast<std::uint32_t>(count.high >> 32), static_cast<std::uint32_t>(count.high),
        static_cast<std::uint32_t>(count.low >> 32), static_cast<std::uint32_t>(count.low)};
    std::uint32_t quotient[4];
    std::uint64_t remainder = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t dividend = (remainder << 32) | limbs[i];
        quotient[i] = static_cast<std::uint32_t>(dividend / billion);
        remainder = dividend % billion;
    }
    count.high = (std::uint64_t{quotient[0]} << 32) | quotient[1];
    count.low = (std::uint64_t{quotient[2]} << 32) | quotient[3];
    return static_cast<std::uint32_t>(remainder);
}

char* write_decimal(char* out, rectangle_count count)
{
    // Split off nine digits at a time until the rest fits in 64 bits: at most three
    // times, since (2^128 - 1) / 10^27 < 2^64.
    std::uint32_t low_chunks[3];
    int chunk_count = 0;
    while (count.high != 0) {
        low_chunks[chunk_count++] = divide_by_billion(count);
    }
    const int length = decimal_length(count.low);
    write_digits_backward(out + length, count.low);
    out += length;
    while (chunk_count > 0) {
        out = write_nine_digits(out, low_chunks[--chunk_count]);
    }
    return out;
}

void write_block(line_writer& writer)
{
    const auto size = static_cast<std::size_t>(writer.position - writer.block);
    if (!writer.failed && std::fwrite(writer.block, 1, size, writer.file) != size) {
        writer.failed = true;
    }
    writer.position = writer.block;
}

}  // namespace

line_writer start_writing(std::FILE* file, char* block, std::size_t capacity)
{
    return {file, block, capacity, block, false};
}

void write_line(line_writer& writer, rectangle_count count)
{
    char* out = write_decimal(writer.position, count);
    *out++ = '\n';
    writer.position = out;
    if (static_cast<std::size_t>(writer.block + writer.capacity - out) < longest_line) {
        write_block(writer);
    }
}

bool finish_writing(line_writer& writer)
{
    // A write error can surface late: the stream library buffers what fwrite is given,
    // and the file system may refuse it only when the last buffer is flushed inside
    // fclose (a full disk, an exceeded quota, a network file system). So the run counts
    // as written only if no fwrite fell short, the stream's error flag was never set,
    // and fclose itself succeeded; the file is closed in every case.
    write_block(writer);
    const bool written = !writer.failed && std::ferror(writer.file) == 0;
    const bool closed = std::fclose(writer.file) == 0;
    writer.failed = !(written && closed);
    return !writer.failed;
}
