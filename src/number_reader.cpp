#include "number_reader.hpp"

namespace {

// A magnitude above both 2^31 - 1 and 2^31: digits past it cannot bring the number back
// into range, so accumulation stops growing there and cannot overflow.
constexpr std::uint64_t beyond_any_int32 = 2'147'483'649u;

std::uint64_t add_digit(std::uint64_t magnitude, unsigned digit)
{
    const std::uint64_t next = magnitude * 10 + digit;
    return next < beyond_any_int32 ? next : beyond_any_int32;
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
    return got != 0;
}

}  // namespace

// Byte by byte, refilling the block wherever a token crosses its end. Every path ends
// with a refill or a refusal, so a number is never taken from a failed read.
bool read_number_across_blocks(number_reader& reader, std::int32_t& value)
{
    while (refill(reader) && is_space(*reader.position)) {
        ++reader.position;
    }
    if (!refill(reader)) {
        return false;
    }
    const bool negative = *reader.position == '-';
    if (negative || *reader.position == '+') {
        ++reader.position;
    }
    if (!refill(reader) || digit_value(*reader.position) > 9) {
        return false;
    }
    std::uint64_t magnitude = 0;
    do {
        magnitude = add_digit(magnitude, digit_value(*reader.position));
        ++reader.position;
    } while (refill(reader) && digit_value(*reader.position) <= 9);
    return !reader.read_failed && to_int32(negative, magnitude, value);
}

number_reader start_reading(std::FILE* file, char* block, std::size_t capacity)
{
    block[0] = '\0';
    return {file, block, capacity, block, block, 0, false, false};
}

std::uint64_t bytes_consumed(const number_reader& reader)
{
    return reader.consumed_before_block + static_cast<std::uint64_t>(reader.position - reader.block);
}
