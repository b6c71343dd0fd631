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
    const auto upper = static_cast<std::uint32_t>(value / ten_to_the_8);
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
        quotient[i] = static_cast<std::uint32_t>(dividend / ten_to_the_8);
        remainder = static_cast<std::uint32_t>(dividend) - quotient[i] * ten_to_the_8;
    }
    count.high = (std::uint64_t{quotient[0]} << 32) | quotient[1];
    count.low = (std::uint64_t{quotient[2]} << 32) | quotient[3];
    return remainder;
}

// A 64-bit target divides 64 bits by a constant with multiplications of its own.
char* write_wide_decimal_in_64_bit_words(char* out, rectangle_count count)
{
    // Split off eight digits at a time until the rest is below 10^16: at most three
    // times, since (2^128 - 1) / 10^24 < 10^16.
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

}  // namespace

namespace {

constexpr std::uint32_t ten_to_the_9 = 1'000'000'000u;

// One step of a long division by 10^9: remainder * 2^32 + limb, below 10^9 * 2^32, into
// its quotient, left in limb, and the next remainder. Shifted left by 2, the divisor, 4 *
// 10^9, has its top bit set, remainder < 10^9 keeps the high word below it, the quotient
// is the same and the remainder 4 times as large. Nothing to divide when both are small.
void divide_step(std::uint32_t& remainder, std::uint32_t& limb)
{
    if (remainder == 0 && limb < ten_to_the_9) {
        remainder = limb;
        limb = 0;
        return;
    }
    const quotient_and_remainder step = divide_by_normalized_ten_to_the_9((remainder << 2) | (limb >> 30), limb << 2);
    limb = step.quotient;
    remainder = step.remainder >> 2;
}

// Writes group, below 10^9, as exactly nine digits.
char* write_nine_digits(char* out, std::uint32_t group)
{
    const std::uint32_t leading = group / ten_to_the_8;
    *out++ = static_cast<char>('0' + leading);
    return write_eight_digits(out, group - leading * ten_to_the_8);
}

}  // namespace

// A 32-bit target would call the runtime library to divide 64 bits, so the count stays
// in four 32-bit limbs, named so that they can stay in registers, and is divided by 10^9
// over the limbs from its highest that is not zero: nine digits a pass, with a divide_step
// of two words by one for each limb, seven for a count near 2^120.
char* write_wide_decimal_in_32_bit_words(char* out, rectangle_count count)
{
    auto top = static_cast<std::uint32_t>(count.high >> 32);  // most significant first
    auto upper = static_cast<std::uint32_t>(count.high);
    auto middle = static_cast<std::uint32_t>(count.low >> 32);
    auto bottom = static_cast<std::uint32_t>(count.low);
    std::uint32_t low_groups[4];  // (2^128 - 1) / 10^36 < 10^9
    int group_count = 0;
    while ((top | upper | middle) != 0 || bottom >= ten_to_the_9) {
        // The limbs above the highest that is not zero are passed over.
        std::uint32_t remainder = 0;
        if (top != 0) {
            divide_step(remainder, top);
        }
        if ((top | upper) != 0 || remainder != 0) {
            divide_step(remainder, upper);
        }
        divide_step(remainder, middle);
        divide_step(remainder, bottom);
        low_groups[group_count++] = remainder;
    }
    // Below 10^9: at most one digit above eight.
    out = bottom >= ten_to_the_8 ? write_nine_digits(out, bottom) : write_up_to_eight_digits(out, bottom);
    while (group_count > 0) {
        out = write_nine_digits(out, low_groups[--group_count]);
    }
    return out;
}

char* write_wide_decimal(char* out, rectangle_count count)
{
    if constexpr (sizeof(void*) >= sizeof(std::uint64_t)) {
        return write_wide_decimal_in_64_bit_words(out, count);
    } else {
        return write_wide_decimal_in_32_bit_words(out, count);
    }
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
