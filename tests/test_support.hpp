#pragma once

// Slow, obviously correct helpers that the tests measure the program's units against.

#include "batch_reader.hpp"
#include "block_sizes.hpp"
#include "line_writer.hpp"
#include "number_reader.hpp"
#include "parallel_road.hpp"
#include "pieces.hpp"
#include "rectangles_in_grid.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <process.h>
#endif

// count * 10 + digit, by adding shifted copies; wraps past 2^128 like any unsigned type.
inline rectangle_count times_ten_plus(rectangle_count count, unsigned digit)
{
    rectangle_count result{0, digit};
    for (int shift : {1, 3}) {  // 10x = 2x + 8x
        const rectangle_count part{(count.high << shift) | (count.low >> (64 - shift)), count.low << shift};
        const std::uint64_t low = result.low + part.low;
        result.high += part.high + (low < part.low ? 1 : 0);
        result.low = low;
    }
    return result;
}

inline rectangle_count from_decimal(const std::string& digits)
{
    rectangle_count count{0, 0};
    for (char c : digits) {
        count = times_ten_plus(count, static_cast<unsigned>(c - '0'));
    }
    return count;
}

// The decimal digits of high * 2^64 + low, by doubling a digit string sixty-four times
// where high is not 0.
inline std::string to_decimal_slowly(rectangle_count count)
{
    if (count.high == 0) {
        return std::to_string(count.low);
    }
#ifdef __SIZEOF_INT128__
    // Where the compiler has 128-bit integers, their remainders: as independent of the
    // program's digits, and many times faster for the fuzzers.
    __extension__ using wide = unsigned __int128;
    std::string reversed;
    for (wide value = wide{count.high} << 64 | count.low; value != 0; value /= 10) {
        reversed.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    }
    return std::string(reversed.rbegin(), reversed.rend());
#endif
    std::string digits = std::to_string(count.high);
    for (int i = 0; i < 64; ++i) {
        int carry = 0;
        for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
            const int doubled = (*it - '0') * 2 + carry;
            *it = static_cast<char>('0' + doubled % 10);
            carry = doubled / 10;
        }
        if (carry != 0) {
            digits.insert(digits.begin(), '1');
        }
    }
    std::string low = std::to_string(count.low);
    low.insert(0, digits.size() > low.size() ? digits.size() - low.size() : 0, '0');
    digits.insert(0, low.size() - digits.size(), '0');
    int carry = 0;
    for (std::size_t i = digits.size(); i-- > 0;) {
        const int sum = (digits[i] - '0') + (low[i] - '0') + carry;
        digits[i] = static_cast<char>('0' + sum % 10);
        carry = sum / 10;
    }
    if (carry != 0) {
        digits.insert(digits.begin(), '1');
    }
    const std::size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Whether AddressSanitizer checks this build's memory: it reports a byte read or
// written past any allocation, where the other builds need guard bytes to see a write.
#if defined(__SANITIZE_ADDRESS__)
#define RECTANGLES_TESTS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RECTANGLES_TESTS_UNDER_ASAN 1
#endif
#endif
#ifdef RECTANGLES_TESTS_UNDER_ASAN
inline constexpr std::size_t guard_elements = 0;
#else
inline constexpr std::size_t guard_elements = 64;
#endif

// A block that a reader or the writer fills, or a batch's values: exactly size
// elements, the room that the code asks for included (block_padding, the eight lines'
// headroom, batch_dimensions_size), with nothing after it that a stray byte could hide
// in. Under AddressSanitizer it ends its allocation, so that a byte past it is reported
// at once; elsewhere guard elements follow it, which intact checks after each use.
template <typename element>
struct tight_block {
    std::vector<element> memory;  // the block, then its guard
    std::size_t size;

    element* data() { return memory.data(); }
};

// Not a digit, white space, a sign, '\0' or a line end: no byte that a reader or the
// writer puts in a block.
template <typename element>
constexpr element guard_value = static_cast<element>(0x5A5A5A5A);
template <>
inline constexpr char guard_value<char> = static_cast<char>(0xA5);

template <typename element>
tight_block<element> tight_block_of(std::size_t size)
{
    tight_block<element> block{std::vector<element>(size + guard_elements, element{}), size};
    std::fill(block.memory.begin() + static_cast<std::ptrdiff_t>(size), block.memory.end(), guard_value<element>);
    return block;
}

// Whether nothing was written past the block.
template <typename element>
bool intact(const tight_block<element>& block)
{
    return std::all_of(block.memory.begin() + static_cast<std::ptrdiff_t>(block.size), block.memory.end(),
                       [](element e) { return e == guard_value<element>; });
}

// Bytes in memory as a reader's source, delivered as a file delivers them: as many as a
// block holds, then the rest, never a failure. Its context is the string_view of the
// bytes left. In place of a temporary file where the file is not what is tested: a file
// a reading cost a millisecond under Wine.
inline std::size_t read_from_memory(void* context, char* block, std::size_t capacity, bool& failed)
{
    auto& rest = *static_cast<std::string_view*>(context);
    const std::size_t got = std::min(capacity, rest.size());
    if (got > 0) {
        std::memcpy(block, rest.data(), got);
    }
    rest.remove_prefix(got);
    failed = false;
    return got;
}

// Where a reading's bytes come from: a temporary file, through the C library's stream,
// as the program reads in.txt, or memory.
enum class bytes_from : std::uint8_t { file, memory };

// A temporary file, removed when it is closed. On Windows not tmpfile's: the C
// runtime's takes a free name and only then opens it, so that tests run side by side
// took one file's name at once, and tmpfile failed in one of them. A name of the
// process's own, in the current folder, and "D" for removal at the close.
inline std::FILE* temporary_file()
{
#ifdef _WIN32
    static unsigned files_made = 0;
    const std::string name =
        "unit_test_" + std::to_string(_getpid()) + "_" + std::to_string(files_made++) + ".tmp";
    return std::fopen(name.c_str(), "w+bD");
#else
    return std::tmpfile();
#endif
}

// A temporary file holding bytes, positioned at its start.
inline std::FILE* file_holding(const std::string& bytes)
{
    std::FILE* file = temporary_file();
    if (file != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::rewind(file);
    }
    return file;
}

// Everything from the current position of file to its end.
inline std::string rest_of(std::FILE* file)
{
    std::string bytes;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

// What a number reader gives for a whole input: the numbers up to the first refusal,
// and the bytes taken after each; and whether its blocks were left intact, as their
// references are.
struct reading {
    std::vector<std::int32_t> numbers;
    std::vector<std::uint64_t> consumed;  // bytes taken after each number
    bool read_failed = false;
    bool blocks_intact = true;  // nothing written past the input block or the values

    friend bool operator==(const reading&, const reading&) = default;
};

// A reading as a failed test shows it.
inline void PrintTo(const reading& read, std::ostream* out)
{
    *out << (read.read_failed ? "read failed, " : "") << (read.blocks_intact ? "" : "a block overrun, ") << "numbers [";
    for (std::size_t i = 0; i < read.numbers.size(); ++i) {
        *out << (i > 0 ? " " : "") << read.numbers[i] << "@" << read.consumed[i];
    }
    *out << "]";
}

// Runs read on a number reader of bytes, through a block of block_size bytes and the
// padding that the reader asks for, from a file or from memory; false where anything
// was written past the block.
template <typename reading_function>
bool read_through(tight_block<char>& block, const std::string& bytes, bytes_from from, reading_function read)
{
    const std::size_t block_size = block.size - block_padding;
    std::string_view rest = bytes;
    std::FILE* const file = from == bytes_from::file ? file_holding(bytes) : nullptr;
    if (from == bytes_from::file && file == nullptr) {
        return false;
    }
    number_reader reader = from == bytes_from::file
                               ? start_reading(file, block.data(), block_size)
                               : start_reading(byte_source{read_from_memory, &rest}, block.data(), block_size);
    read(reader);
    if (file != nullptr) {
        std::fclose(file);
    }
    return intact(block);
}

template <typename reading_function>
bool read_through(const std::string& bytes, std::size_t block_size, bytes_from from, reading_function read)
{
    tight_block<char> block = tight_block_of<char>(block_size + block_padding);
    return read_through(block, bytes, from, read);
}

inline reading read_all(const std::string& bytes, std::size_t block_size, bytes_from from = bytes_from::file)
{
    reading result;
    result.blocks_intact = read_through(bytes, block_size, from, [&](number_reader& reader) {
        while (const std::optional<std::int32_t> value = read_number(reader)) {
            result.numbers.push_back(*value);
            result.consumed.push_back(bytes_consumed(reader));
        }
        result.read_failed = reader.read_failed;
    });
    return result;
}

// The same, read two numbers at a time: the bytes taken are known after each pair.
inline reading read_all_in_pairs(const std::string& bytes, std::size_t block_size, bytes_from from = bytes_from::file)
{
    reading result;
    result.blocks_intact = read_through(bytes, block_size, from, [&](number_reader& reader) {
        number_pair pair{0, 0};
        while (read_pair(reader, pair)) {
            result.numbers.insert(result.numbers.end(), {pair.first, pair.second});
            result.consumed.insert(result.consumed.end(), {0, bytes_consumed(reader)});
        }
        result.read_failed = reader.read_failed;
    });
    return result;
}

// What a reading in pairs must give: the same numbers, up to the last whole pair.
inline reading in_pairs(reading single)
{
    single.numbers.resize(single.numbers.size() / 2 * 2);
    single.consumed.resize(single.numbers.size());
    for (std::size_t i = 0; i < single.consumed.size(); i += 2) {
        single.consumed[i] = 0;
    }
    return single;
}

// What "%d" takes, by the C library: strtoll skips the same white space, takes the
// same sign and digits and stops at the same byte; the range is checked here. A NUL
// byte ends the C string, and the reader refuses it as a token too. The slow reference
// of the readers' tests, which no road shares.
inline reading read_as_percent_d(const std::string& bytes)
{
    reading result;
    const char* const start = bytes.c_str();
    const char* position = start;
    for (;;) {
        char* token_end = nullptr;
        errno = 0;
        const long long value = std::strtoll(position, &token_end, 10);
        if (token_end == position || errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
            return result;
        }
        position = token_end;
        result.numbers.push_back(static_cast<std::int32_t>(value));
        result.consumed.push_back(static_cast<std::uint64_t>(position - start));
    }
}

// Reads a whole input as the program does: a batch of up to wanted pairs where the
// batch reader takes them, else one pair the general way. The bytes taken are known
// after each batch's last pair and after each pair read alone; 0 stands for unknown.
struct batched_reading {
    reading read;
    int pairs_in_batches = 0;
    bool batch_too_large = false;  // a batch read more pairs than it was asked for
};

inline batched_reading read_all_in_batches(const std::string& bytes, std::size_t block_size,
                                           pair_batch_reader read_pair_batch, int wanted,
                                           bytes_from from = bytes_from::file)
{
    batched_reading result;
    tight_block<std::int32_t> dimensions = tight_block_of<std::int32_t>(batch_dimensions_size);
    const bool block_intact = read_through(bytes, block_size, from, [&](number_reader& reader) {
        for (;;) {
            const int pairs = read_pair_batch(reader, dimensions.data(), wanted);
            if (pairs > 0) {
                result.batch_too_large |= pairs > wanted;
                result.read.numbers.insert(result.read.numbers.end(), dimensions.data(), dimensions.data() + 2 * pairs);
                result.read.consumed.resize(result.read.numbers.size(), 0);
                result.read.consumed.back() = bytes_consumed(reader);
                result.pairs_in_batches += pairs;
                continue;
            }
            number_pair pair{0, 0};
            if (!read_pair(reader, pair)) {
                break;
            }
            result.read.numbers.insert(result.read.numbers.end(), {pair.first, pair.second});
            result.read.consumed.insert(result.read.consumed.end(), {0, bytes_consumed(reader)});
        }
        result.read.read_failed = reader.read_failed;
    });
    result.read.blocks_intact = block_intact && intact(dimensions);
    return result;
}

// Reads a whole input through read_numbers, the loop of reading that both roads share,
// called again and again as the single road calls it: first with first_limit numbers,
// then with limit each time, until it stops before its limit. Its values have the room
// that it asks for, batch_dimensions_size past the limit, and no more.
struct numbers_reading {
    std::vector<std::int32_t> numbers;
    numbers_end end = numbers_end::limit;  // why the last call stopped
    bool stopped_at_the_limit_short = false;  // a call said "limit" with fewer numbers
    bool blocks_intact = true;
};

inline numbers_reading read_all_with_read_numbers(const std::string& bytes, std::size_t block_size,
                                                  pair_batch_reader read_pair_batch, std::size_t first_limit,
                                                  std::size_t limit, bytes_from from = bytes_from::memory)
{
    numbers_reading result;
    tight_block<std::int32_t> values = tight_block_of<std::int32_t>(std::max(first_limit, limit) + batch_dimensions_size);
    const bool block_intact = read_through(bytes, block_size, from, [&](number_reader& reader) {
        for (std::size_t wanted = first_limit; result.end == numbers_end::limit; wanted = limit) {
            const numbers_read got = read_numbers(reader, read_pair_batch, values.data(), wanted);
            result.numbers.insert(result.numbers.end(), values.data(), values.data() + got.count);
            result.end = got.end;
            result.stopped_at_the_limit_short |= got.end == numbers_end::limit && got.count != wanted;
            if (result.stopped_at_the_limit_short) {
                break;  // it may read nothing more, ever
            }
        }
    });
    result.blocks_intact = block_intact && intact(values);
    return result;
}

// How read_numbers must end on an input, by the slow reference: after its numbers
// only white space, or another token.
inline numbers_end numbers_end_of(const std::string& bytes, const reading& expected)
{
    const std::size_t after = expected.consumed.empty() ? 0 : static_cast<std::size_t>(expected.consumed.back());
    return bytes.find_first_not_of(" \t\n\v\f\r", after) == std::string::npos ? numbers_end::input
                                                                              : numbers_end::refused;
}

// The numbers that a reader may get wrong where a block ends: each sign, one to eleven
// digits (the first ten of the eleven in range, so that a reader that stops at the
// block's end takes them), the range's edges and one past them, and leading zeros, to
// ten and eleven digits and far past.
inline std::vector<std::string> edge_numbers()
{
    std::vector<std::string> numbers;
    const std::string digits = "12345678901";
    for (std::size_t length = 1; length <= digits.size(); ++length) {
        for (const char* sign : {"", "-", "+"}) {
            numbers.push_back(sign + digits.substr(0, length));
        }
    }
    for (const char* number : {"2147483647", "-2147483648", "2147483648", "-2147483649", "0", "-0", "0000000001",
                               "00000000001", "-0000000000000000000042"}) {
        numbers.push_back(number);
    }
    return numbers;
}

// Every kind of white space and line end, as it may stand between two numbers.
inline const std::vector<std::string> edge_white_space = {" ", "\t", "\n", "\v", "\f", "\r", "\r\n"};

// Pairs of numbers, each of first_numbers then each of second_numbers, each after one of
// before (the end of the line before) and with the white space between them taken in
// turn from edge_white_space, so that each kind stands after each number.
inline std::vector<std::string> pair_shapes(const std::vector<std::string>& before,
                                            const std::vector<std::string>& first_numbers,
                                            const std::vector<std::string>& second_numbers)
{
    std::vector<std::string> shapes;
    for (const std::string& line_end_before : before) {
        for (std::size_t i = 0; i < first_numbers.size(); ++i) {
            for (std::size_t j = 0; j < second_numbers.size(); ++j) {
                const std::string& between = edge_white_space[(i + j) % edge_white_space.size()];
                shapes.push_back(line_end_before + first_numbers[i] + between + second_numbers[j]);
            }
        }
    }
    return shapes;
}

// Bytes as a test shows them: the white space and other bytes that are no text escaped.
inline std::string escaped(const std::string& bytes)
{
    std::string shown;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            const char hex[] = "0123456789abcdef";
            shown += std::string("\\x") + hex[byte >> 4] + hex[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

// What a whole run must give for an input, from the numbers read of it up to the first
// refusal (by the byte-by-byte reader, for expected_run): the lines of the first N
// cases that are there, and whether all N were.
struct run_result {
    std::string lines;
    bool well_formed = false;
    bool blocks_intact = true;  // nothing written past the blocks of the run's lines

    friend bool operator==(const run_result&, const run_result&) = default;
};

inline run_result run_of(const reading& read)
{
    run_result result;
    result.blocks_intact = read.blocks_intact;
    if (read.numbers.empty()) {
        return result;
    }
    const std::size_t wanted = read.numbers[0] > 0 ? static_cast<std::size_t>(read.numbers[0]) : 0;
    const std::size_t there = (read.numbers.size() - 1) / 2;
    for (std::size_t i = 0; i < wanted && i < there; ++i) {
        result.lines += to_decimal_slowly(rectangles_in_grid(read.numbers[1 + 2 * i], read.numbers[2 + 2 * i]));
        result.lines += line_end;
    }
    result.well_formed = there >= wanted;
    return result;
}

// The bytes as a run reads them: a UTF-8 byte-order mark at the start is white space
// before the count, as the program takes it; anywhere else it is what it is.
inline std::string with_a_leading_mark_as_white_space(std::string bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.replace(0, 3, "   ");
    }
    return bytes;
}

inline run_result expected_run(const std::string& bytes)
{
    return run_of(read_all(with_a_leading_mark_as_white_space(bytes), 1));
}

// How a run went, shown in full where a test fails.
inline void PrintTo(const run_result& run, std::ostream* out)
{
    *out << (run.well_formed ? "well formed, " : "malformed, ") << (run.blocks_intact ? "" : "a block overrun, ")
         << "lines [" << run.lines << "]";
}

// A run of the parallel road on an input, in stretches of stretch_size bytes with this
// many workers (0: as many as it chooses, with this many processors), whatever its
// size, its positioned reads those of read, which may serve other bytes than the
// file's, its threads started by start (null: start_thread), and its batches read by
// read_pair_batch. taken is false where the road did not take it.
inline run_result run_in_parallel_on(const std::string& bytes, std::size_t stretch_size, int workers, bool& taken,
                                     read_at_function read = read_at, thread_starter start = nullptr,
                                     int processors = 0,
                                     pair_batch_reader read_pair_batch = choose_pair_batch_reader())
{
    std::FILE* input = file_holding(bytes);
    std::FILE* output = temporary_file();
    tight_block<char> block = tight_block_of<char>(64 * 1024);
    line_writer writer = start_writing(output, block.data(), block.size);
    const parallel_outcome outcome =
        run_in_parallel(input, writer, read_pair_batch, {stretch_size, 0, workers, read, start, processors});
    write_block(writer);
    std::fflush(output);
    std::rewind(output);
    run_result result{rest_of(output), outcome == parallel_outcome::well_formed, intact(block)};
    taken = outcome != parallel_outcome::not_taken && !writer.failed;
    std::fclose(output);
    std::fclose(input);
    return result;
}

// in.txt as the reads of a run see it, with a fault: a read that asks for byte
// fails_at fails, as at a bad sector, delivering the bytes before it or, where it fails
// whole, none; and after changes_after reads the file holds changed instead (cut short,
// or grown). The end of the file is a place too: fails_at at its size fails the read
// that meets the end.
struct faulty_file {
    std::string bytes;  // what in.txt holds when the run begins
    std::size_t fails_at = std::string::npos;
    bool fails_whole = false;
    std::uint32_t changes_after = UINT32_MAX;
    std::string changed;
    std::atomic<std::uint32_t> reads{0};
};

inline std::size_t read_faulty(faulty_file& file, std::uint64_t offset, char* buffer, std::size_t size, bool& failed)
{
    const bool changed = file.reads.fetch_add(1, std::memory_order_relaxed) >= file.changes_after;
    const std::string& bytes = changed ? file.changed : file.bytes;
    std::uint64_t end = std::min<std::uint64_t>(offset + size, bytes.size());
    failed = offset <= file.fails_at && file.fails_at < offset + size;
    if (failed) {
        end = file.fails_whole ? offset : std::min<std::uint64_t>(end, file.fails_at);
    }
    if (end <= offset) {
        return 0;
    }
    std::memcpy(buffer, bytes.data() + offset, static_cast<std::size_t>(end - offset));
    return static_cast<std::size_t>(end - offset);
}

// The numbers that the single road reads of the file: it reads blocks of its size one
// after another from the start, passing over a byte-order mark there, and every number
// up to the first that it cannot read.
inline reading single_road_numbers(faulty_file& file)
{
    struct source {
        faulty_file* file;
        std::uint64_t at;
    } from{&file, 0};
    const auto read = [](void* context, char* block, std::size_t capacity, bool& failed) {
        auto& in = *static_cast<source*>(context);
        const std::size_t got = read_faulty(*in.file, in.at, block, capacity, failed);
        in.at += got;
        return got;
    };
    file.reads = 0;
    static tight_block<char> block = tight_block_of<char>(input_block_size + block_padding);
    number_reader reader = start_reading(byte_source{read, &from}, block.data(), input_block_size);
    reading numbers;
    if (!skip_byte_order_mark(reader)) {
        return numbers;
    }
    while (const std::optional<std::int32_t> value = read_number(reader)) {
        numbers.numbers.push_back(*value);
    }
    numbers.blocks_intact = intact(block);
    return numbers;
}

// What the single road gives on the file.
inline run_result single_road_on(faulty_file& file)
{
    return run_of(single_road_numbers(file));
}

// The faulty file that a run on the calling thread reads, as its reader's handle, with no
// stream; the workers' threads, whose readers have the stream's, through this, one run
// at a time.
inline faulty_file* faulty_file_read = nullptr;

inline std::size_t read_faulty_file(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size,
                                    bool& failed)
{
    faulty_file& file = reader.file == nullptr ? *static_cast<faulty_file*>(reader.own_handle) : *faulty_file_read;
    return read_faulty(file, offset, buffer, size, failed);
}

// What the parallel road gives on the file, in stretches of stretch_size bytes: with
// this many workers, or with none, each piece in turn on the calling thread; its
// batches read by read_pair_batch, its reads of the file by read, which reads through
// read_faulty_file.
inline run_result parallel_road_on(faulty_file& file, std::size_t stretch_size, int workers,
                                   pair_batch_reader read_pair_batch = choose_pair_batch_reader(),
                                   read_at_function read = read_faulty_file)
{
    file.reads = 0;
    if (workers > 0) {
        faulty_file_read = &file;
        bool taken = false;
        run_result result =
            run_in_parallel_on(file.bytes, stretch_size, workers, taken, read, nullptr, 0, read_pair_batch);
        if (!taken) {
            result.lines = "(the parallel road was not taken)";
        }
        return result;
    }
    // Lines take at most twice the bytes of their pairs, and a few more.
    tight_block<char> block = tight_block_of<char>(2 * file.bytes.size() + 4 * longest_line + 1024);
    line_writer writer = start_writing(nullptr, block.data(), block.size);
    file_reader reader{nullptr, &file};
    const piece_end end = run_pieces_in_turn(reader, file.bytes.size(), writer, read_pair_batch, stretch_size, read);
    if (writer.failed) {
        return {"(the lines did not fit)", false, intact(block)};
    }
    return {std::string(writer.block, writer.position), end == piece_end::complete, intact(block)};
}

// What either road may give where a read fails whole, delivering none of its bytes, as
// a bad sector can: the roads' reads differ, and so do the bytes they are given. Each
// line must be right, and the run well formed only with all N of them.
inline bool keeps_its_promise_on_a_whole_failure(const run_result& got, const run_result& unfaulted)
{
    const bool lines_right = unfaulted.lines.compare(0, got.lines.size(), got.lines) == 0 &&
                             (got.lines.empty() || got.lines.back() == '\n');
    return lines_right && (!got.well_formed || got == unfaulted);
}
