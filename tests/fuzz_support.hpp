#pragma once

// What both fuzzers share: their slow reference of "%d", the sizes of blocks they
// choose from a setting, and the structured form of their input, pairs of chosen shapes
// where raw bytes would rarely make a long pair or a run of long lines.

#include "batch_reader.hpp"
#include "block_sizes.hpp"
#include "line_writer.hpp"
#include "number_reader.hpp"
#include "positioned_file.hpp"
#include "single_road.hpp"
#include "test_support.hpp"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

// "%d" taken literally: white space, an optional sign, digits; a value outside the
// 32-bit signed range is no number. The numbers up to the first that is not one, and
// the bytes up to the end of each.
inline reading read_slowly(const std::string& bytes)
{
    reading result;
    std::size_t at = 0;
    for (;;) {
        while (at < bytes.size() && std::strchr(" \t\n\v\f\r", bytes[at]) != nullptr && bytes[at] != '\0') {
            ++at;
        }
        bool negative = false;
        if (at < bytes.size() && (bytes[at] == '+' || bytes[at] == '-')) {
            negative = bytes[at] == '-';
            ++at;
        }
        // The digits after the leading zeros: more than ten are out of range, and ten
        // or fewer fit 64 bits.
        const std::size_t first_digit = at;
        while (at < bytes.size() && bytes[at] == '0') {
            ++at;
        }
        long long magnitude = 0;
        std::size_t significant = 0;
        for (; at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9'; ++at, ++significant) {
            magnitude = significant < 10 ? magnitude * 10 + (bytes[at] - '0') : magnitude;
        }
        if (at == first_digit || significant > 10) {
            return result;
        }
        const long long value = negative ? -magnitude : magnitude;
        if (value < INT32_MIN || value > INT32_MAX) {
            return result;
        }
        result.numbers.push_back(static_cast<std::int32_t>(value));
        result.consumed.push_back(at);
    }
}

// A block size from one byte of settings, from a wide range: every size from 1 to 48
// (around a pair's 26 bytes of reach and a batch's 33 and its 16 of headroom), then
// sizes two apart to 175, 32 apart to a few KiB, and the program's own.
inline std::size_t block_size_of(std::uint8_t setting)
{
    if (setting < 48) {
        return 1 + std::size_t{setting};
    }
    if (setting < 112) {
        return 49 + 2 * std::size_t{setting - 48u};
    }
    if (setting < 240) {
        return 177 + 32 * std::size_t{setting - 112u};
    }
    return input_block_size;
}

// An output block's size from one byte of settings: every size from the least a writer
// takes, through the least for eight lines at once, to 80 bytes past it; then larger
// ones, the program's own among them. Most are large enough to take many lines a write.
inline std::size_t output_block_size_of(std::uint8_t setting)
{
    constexpr std::size_t least_for_eight = eight_narrow_lines_headroom + longest_line + eight_narrow_lines_room;
    if (setting < 160) {
        return longest_line + std::size_t{setting} * (least_for_eight + 80 - longest_line) / 160;
    }
    if (setting < 250) {
        return least_for_eight + 81 + 37 * std::size_t{setting - 160u};
    }
    return output_block_size;
}

// Input as pairs of chosen shapes, two bytes a pair: in each, three bits choose white
// space (before the pair, then between its numbers: CR LF, twice as often as the
// others, a blank, a line end, none, so that a sign or digits join the number before,
// a tab, a lone CR, a vertical tab and a form feed) and five a number, of those
// that a reader may get wrong where a block ends: short ones that a batch takes (among
// them dimensions whose count has ten digits), longer ones, ten digits in range and
// out of it, eleven and more whose first ten are in range, each sign; few out of range,
// which end the numbers read. A run of one repeated byte pair is a run of one pair's
// shape, as libFuzzer often makes them.
inline std::string pairs_of_shapes(const std::uint8_t* data, std::size_t size)
{
    static const char* const white_space[] = {"\r\n", " ", "\n", "", "\t", "\r", "\r\n", "\v\f"};
    static const char* const numbers[] = {
        "7", "12", "303", "-303", "256", "361", "-5", "999", "0", "-0", "+7",
        "1234", "-99999", "123456789", "-123456789",
        "1234567890", "-1234567890", "2147483647", "-2147483648", "-2147483647", "1000000000", "+1234567890",
        "2147483648", "-2147483649", "0000000303",
        "00000000303", "-12345678901", "01234567890", "-01234567890", "-00000000012", "0000000000042",
        "-00000000000000000000042"};
    static_assert(std::size(numbers) == 32);
    std::string bytes;
    for (std::size_t at = 0; at < size; ++at) {
        bytes += white_space[data[at] & 7];
        bytes += numbers[data[at] >> 3];
    }
    return bytes;
}

// The system's reads under a run's positioned reads, made through read_at_through, as
// read_at makes them, of the faulty file that read_faulty_file reads: each reads at most
// system_step bytes (0: as many as asked), and one call in system_every (0: none) is
// interrupted (EINTR) before it reads any, so that read_at_through must make them
// whole. A failure delivers the bytes before it, then fails the call that starts at it.
inline std::size_t system_step = 0;
inline unsigned system_every = 0;
inline std::atomic<unsigned> system_calls{0};

inline std::ptrdiff_t system_read_of_faulty_file(file_reader& reader, std::uint64_t offset, char* buffer,
                                                 std::size_t size)
{
    if (system_every != 0 && system_calls.fetch_add(1, std::memory_order_relaxed) % system_every == 0) {
        errno = EINTR;
        return -1;
    }
    bool failed = false;
    const std::size_t got =
        read_faulty_file(reader, offset, buffer, system_step != 0 && system_step < size ? system_step : size, failed);
    if (failed && got == 0) {
        errno = EIO;
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

inline std::size_t read_in_system_steps(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size,
                                        bool& failed)
{
    return read_at_through(system_read_of_faulty_file, reader, offset, buffer, size, failed);
}

// The system's steps and interruptions from eight bits: none three times in four,
// else reads of 1, 5, 64 or 1000 bytes at most, or as many as asked, each
// interrupted now and then or never.
inline read_at_function system_reads_of(std::uint8_t setting)
{
    static constexpr std::size_t steps[] = {0, 1, 5, 64, 1000, 0, 0, 0};
    static constexpr unsigned every[] = {0, 2, 3, 7};
    if ((setting & 3) != 0) {
        return read_faulty_file;
    }
    system_step = steps[setting >> 2 & 7];
    system_every = every[setting >> 5 & 3];
    system_calls = 0;
    return system_every == 0 && system_step == 0 ? read_faulty_file : read_in_system_steps;
}

// What a block is for: blocks in use at once are never the same one.
enum class block_use : std::uint8_t { input, output };

// A tight block of size bytes, made once for each size and use and used again: a new
// one of the program's 128 KiB each run cost more than the rest of the run.
inline tight_block<char>& block_of_size(std::size_t size, block_use use)
{
    static std::map<std::pair<std::size_t, block_use>, tight_block<char>> made;  // whose blocks never move
    const auto key = std::make_pair(size, use);
    const auto found = made.find(key);
    return found != made.end() ? found->second : made.emplace(key, tight_block_of<char>(size)).first->second;
}

// A file in memory that a fuzzer writes into again and again, emptied before each use:
// a write to it took two thirds of the time of one to a temporary file on disk.
inline std::FILE* emptied_file()
{
    static std::FILE* const file = fdopen(memfd_create("fuzzer_out.txt", 0), "w+");
    std::rewind(file);
    if (ftruncate(fileno(file), 0) != 0) {
        std::abort();
    }
    return file;
}

// The single road as the program runs it (run_single_road), on bytes in memory, its
// batches read by read_pair_batch, its lines written into a block of output_block bytes
// that goes to a file whenever it fills, or, for 0, into one that holds them all, with
// no file; both blocks tight, and the lines and the outcome given.
inline run_result single_road_run(const std::string& bytes, std::size_t input_block, std::size_t output_block,
                                  pair_batch_reader read_pair_batch)
{
    std::FILE* const file = output_block != 0 ? emptied_file() : nullptr;
    // Without a file, room for the lines of every pair, which take at most twice its bytes.
    const std::size_t capacity = output_block != 0 ? output_block : 2 * bytes.size() + 4 * longest_line + 1024;
    tight_block<char>& lines = block_of_size(capacity, block_use::output);
    line_writer writer = start_writing(file, lines.data(), capacity);
    bool well_formed = false;
    tight_block<char>& input = block_of_size(input_block + block_padding, block_use::input);
    const bool input_intact = read_through(input, bytes, bytes_from::memory, [&](number_reader& reader) {
        well_formed = run_single_road(reader, writer, read_pair_batch);
    });
    run_result result{"", well_formed && !writer.failed, input_intact && intact(lines)};
    if (file != nullptr) {
        write_block(writer);
        std::fflush(file);
        std::rewind(file);
        result.lines = rest_of(file);
    } else {
        result.lines.assign(writer.block, writer.position);
    }
    if (writer.failed) {
        result.lines += "(a write failed)";
    }
    return result;
}
