#include "line_writer.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t billion = 1'000'000'000u;  // the largest power of ten below 2^32
constexpr int digits_per_billion = 9;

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

}  // namespace

char* write_wide_decimal(char* out, rectangle_count count)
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

line_writer start_writing(std::FILE* file, char* block, std::size_t capacity)
{
    return {file, block, capacity, block, false};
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
