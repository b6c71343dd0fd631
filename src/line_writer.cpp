#include "line_writer.hpp"

#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint64_t ten_to_the_16 = 10'000'000'000'000'000u;

// Writes value, below 10^16, without leading zeros: one or two groups of eight digits.
char* write_below_ten_to_the_16(char* out, std::uint64_t value)
{
    if (value < ten_to_the_8) {
        return write_up_to_eight_digits(out, static_cast<std::uint32_t>(value));
    }
    const auto upper = static_cast<std::uint32_t>(divide_by_ten_to_the_8(value));
    out = write_up_to_eight_digits(out, upper);
    return write_eight_digits(out, static_cast<std::uint32_t>(value) - upper * ten_to_the_8);
}

// Divides count by 10^8 in place and returns the remainder, by long division over
// 32-bit limbs: each step divides a number below 10^8 * 2^32 < 2^59 by 10^8, but the
// first, which has no remainder to carry in and so divides 32 bits only.
std::uint32_t split_off_eight_digits(rectangle_count& count)
{
    const std::uint32_t limbs[] = {
        static_cast<std::uint32_t>(count.high >> 32), static_cast<std::uint32_t>(count.high),
        static_cast<std::uint32_t>(count.low >> 32), static_cast<std::uint32_t>(count.low)};
    std::uint32_t quotient[4];
    quotient[0] = limbs[0] / ten_to_the_8;
    std::uint32_t remainder = limbs[0] - quotient[0] * ten_to_the_8;
    for (int i = 1; i < 4; ++i) {
        const std::uint64_t dividend = (std::uint64_t{remainder} << 32) | limbs[i];
        quotient[i] = static_cast<std::uint32_t>(divide_by_ten_to_the_8(dividend));
        remainder = static_cast<std::uint32_t>(dividend) - quotient[i] * ten_to_the_8;
    }
    count.high = (std::uint64_t{quotient[0]} << 32) | quotient[1];
    count.low = (std::uint64_t{quotient[2]} << 32) | quotient[3];
    return remainder;
}

}  // namespace

char* write_wide_decimal(char* out, rectangle_count count)
{
    // Split off eight digits at a time until the rest is below 10^16, where write_line
    // takes over: at most three times, since (2^128 - 1) / 10^24 < 10^16.
    std::uint32_t low_groups[3];
    int group_count = 0;
    while (count.high != 0 || count.low >= ten_to_the_16) {
        low_groups[group_count++] = split_off_eight_digits(count);
    }
    out = write_below_ten_to_the_16(out, count.low);
    while (group_count > 0) {
        out = write_eight_digits(out, low_groups[--group_count]);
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
    return {file, block, block + (capacity - longest_line) + 1, block, false};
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
