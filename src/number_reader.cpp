#include "number_reader.hpp"

#include <cerrno>

namespace {

// A magnitude above both 2^31 - 1 and 2^31: digits past it cannot bring the number back
// into range, so accumulation stops growing there and cannot overflow.
constexpr std::uint32_t beyond_any_int32 = 2'147'483'649u;

std::uint32_t add_digit(std::uint32_t magnitude, unsigned digit)
{
    constexpr std::uint32_t largest_safe = (beyond_any_int32 - 9) / 10;
    return magnitude <= largest_safe ? magnitude * 10 + digit : beyond_any_int32;
}

// The number with this sign and magnitude, if it is in the 32-bit signed range.
std::optional<std::int32_t> to_int32(bool negative, std::uint32_t magnitude)
{
    constexpr std::uint32_t largest_positive = 2'147'483'647u;  // 2^31 - 1
    if (magnitude > largest_positive + (negative ? 1u : 0u)) {
        return std::nullopt;
    }
    return with_sign(negative, magnitude);
}

// Where read_pair's fast path stops starting, for size bytes of data at block: the last
// place with short_pair_reach bytes of data from it is just before.
const char* pairs_end(const char* block, std::size_t size)
{
    return size >= short_pair_reach ? block + (size - short_pair_reach + 1) : block;
}

// Reads the next block, once the last has been taken. The bytes of a read that fails
// part way are kept: read_failed only stops a token that reaches their end.
bool read_block(number_reader& reader)
{
    if (reader.no_more_blocks) {
        return false;
    }
    reader.consumed_before_block += static_cast<std::uint64_t>(reader.end - reader.block);
    bool failed = false;
    const std::size_t got = reader.source.read(reader.source.context, reader.block, reader.capacity, failed);
    if (got < reader.capacity) {
        reader.no_more_blocks = true;
        reader.read_failed = failed;
    }
    reader.block[got] = '\0';
    reader.position = reader.block;
    reader.end = reader.block + got;
    reader.pairs_end = pairs_end(reader.block, got);
    return got != 0;
}

// The C library takes a read interrupted by a signal (EINTR) for a failed one, keeping
// the bytes before it: it is made again, from where it stopped, as the parallel road's
// positioned reads are, so that either road reads the same bytes.
std::size_t read_stream(void* context, char* block, std::size_t capacity, bool& failed)
{
    auto* const file = static_cast<std::FILE*>(context);
    errno = 0;
    std::size_t got = std::fread(block, 1, capacity, file);
    while (got < capacity && std::ferror(file) != 0 && errno == EINTR) {
        std::clearerr(file);
        errno = 0;
        got += std::fread(block + got, 1, capacity - got, file);
    }
    failed = got < capacity && std::ferror(file) != 0;
    return got;
}

}  // namespace

bool next_byte_ready(number_reader& reader)
{
    return reader.position != reader.end || read_block(reader);
}

// Byte by byte, reading the next block wherever a token crosses the end of this one. A
// number that ends at the end of the input is whole only if the input truly ended
// there: after a failed read more digits might have followed.
std::optional<std::int32_t> read_number(number_reader& reader)
{
    while (next_byte_ready(reader) && is_space(*reader.position)) {
        ++reader.position;
    }
    if (!next_byte_ready(reader)) {
        return std::nullopt;
    }
    const bool negative = *reader.position == '-';
    if (negative || *reader.position == '+') {
        ++reader.position;
    }
    if (!next_byte_ready(reader) || digit_value(*reader.position) > 9) {
        return std::nullopt;
    }
    std::uint32_t magnitude = 0;
    do {
        magnitude = add_digit(magnitude, digit_value(*reader.position));
        ++reader.position;
    } while (next_byte_ready(reader) && digit_value(*reader.position) <= 9);
    if (reader.position == reader.end && reader.read_failed) {
        return std::nullopt;
    }
    return to_int32(negative, magnitude);
}

number_reader start_reading(byte_source source, char* block, std::size_t capacity)
{
    block[0] = '\0';
    return {source, block, capacity, block, block, block, 0, false, false};
}

number_reader start_reading(std::FILE* file, char* block, std::size_t capacity)
{
    return start_reading(byte_source{read_stream, file}, block, capacity);
}

std::uint64_t bytes_consumed(const number_reader& reader)
{
    return reader.consumed_before_block + static_cast<std::uint64_t>(reader.position - reader.block);
}

// Byte by byte: a block may end inside the mark, as the first of a piece of a few bytes
// does. The bytes of a part of a mark are passed over too, since no number can begin
// with them whatever follows.
bool skip_byte_order_mark(number_reader& reader)
{
    constexpr char mark[] = {'\xEF', '\xBB', '\xBF'};
    for (std::size_t taken = 0; taken < sizeof mark; ++taken) {
        if (!next_byte_ready(reader) || *reader.position != mark[taken]) {
            return taken == 0;
        }
        ++reader.position;
    }
    return true;
}
