#include "number_reader.hpp"

namespace {

// A magnitude above both 2^31 - 1 and 2^31: digits past it cannot bring the number back
// into range, so accumulation stops growing there and cannot overflow.
constexpr std::uint64_t beyond_any_int32 = 2'147'483'649u;
constexpr std::uint64_t largest_positive = 2'147'483'647u;  // 2^31 - 1
constexpr std::uint64_t largest_negative = 2'147'483'648u;  // 2^31, as a magnitude

// The white space of the C locale: space, and tab, line feed, vertical tab, form feed
// and carriage return, which are the bytes 9 to 13.
bool is_space(char c)
{
    return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t';
}

unsigned digit_value(char c)
{
    return static_cast<unsigned char>(c - '0');  // above 9 for every byte but a digit
}

std::uint64_t add_digit(std::uint64_t magnitude, unsigned digit)
{
    const std::uint64_t next = magnitude * 10 + digit;
    return next < beyond_any_int32 ? next : beyond_any_int32;
}

bool to_int32(bool negative, std::uint64_t magnitude, std::int32_t& value)
{
    if (magnitude > (negative ? largest_negative : largest_positive)) {
        return false;
    }
    const auto wide = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -wide : wide);
    return true;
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

}  // namespace

number_reader start_reading(std::FILE* file, char* block, std::size_t capacity)
{
    block[0] = '\0';
    return {file, block, capacity, block, block, 0, false, false};
}

bool read_number(number_reader& reader, std::int32_t& value)
{
    // The common case: the whole token lies inside the block. The sentinel after the
    // data is neither space nor digit, so the scans stop there without a bounds check;
    // a token that reaches it is read again from its start, the slow way.
    const char* p = reader.position;
    while (is_space(*p)) {
        ++p;
    }
    const char* const token = p;
    const bool negative = *p == '-';
    if (negative || *p == '+') {
        ++p;
    }
    if (digit_value(*p) > 9) {
        if (p != reader.end) {
            return false;  // not a number
        }
        reader.position = token;  // the skipped white space is settled either way
        return read_number_across_blocks(reader, value);
    }
    std::uint64_t magnitude = 0;
    do {
        magnitude = add_digit(magnitude, digit_value(*p));
        ++p;
    } while (digit_value(*p) <= 9);
    if (p == reader.end) {
        reader.position = token;
        return read_number_across_blocks(reader, value);
    }
    reader.position = p;
    return to_int32(negative, magnitude, value);
}

std::uint64_t bytes_consumed(const number_reader& reader)
{
    return reader.consumed_before_block + static_cast<std::uint64_t>(reader.position - reader.block);
}
