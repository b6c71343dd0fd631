// libFuzzer target: arbitrary bytes, or pairs of chosen shapes, for the number reader,
// read one by one, in pairs, in batches and through the loop of reading that both
// roads share, through blocks of a size the input chooses, from 1 byte to a few KiB and
// the program's own; for the parallel road's pieces in tiny stretches; and for the line
// writer, line by line and eight at once, through blocks of a size the input chooses,
// which fill between and inside groups of lines; every block tight, and everything
// checked against slow, obviously correct references. Build with the fuzz preset
// (clang).

#include "fuzz_support.hpp"
#include "line_writer.hpp"
#include "number_reader.hpp"
#include "test_support.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void fail(const char* what)
{
    std::fprintf(stderr, "mismatch: %s\n", what);
    std::abort();
}

// One by one and in pairs: the numbers of the slow reference and the bytes taken after
// each, with nothing written past the block.
void check_reader(const std::string& bytes, std::size_t block_size, const reading& expected)
{
    if (read_all(bytes, block_size, bytes_from::memory) != expected) {
        fail("reader");
    }
    if (read_all_in_pairs(bytes, block_size, bytes_from::memory) != in_pairs(expected)) {
        fail("reader, in pairs");
    }
}

// The batch readers of this processor's, each as it is, in batches of a size the
// input chooses: the same numbers as the slow reference, in whole pairs, and the same
// bytes taken wherever the batched reading knows them.
void check_batches(const std::string& bytes, std::size_t block_size, int wanted, const reading& expected)
{
#ifdef RECTANGLES_HAS_AVX2_FORMS
    if (!processor_has_avx2()) {
        return;
    }
    const reading paired = in_pairs(expected);
    for (pair_batch_reader form : {read_pair_batch_avx2, read_short_pair_batch_avx2, read_long_pair_batch_avx2}) {
        const batched_reading got = read_all_in_batches(bytes, block_size, form, wanted, bytes_from::memory);
        if (got.batch_too_large || got.read.numbers != paired.numbers || !got.read.blocks_intact) {
            fail("reader, in batches");
        }
        for (std::size_t i = 0; i < got.read.consumed.size(); ++i) {
            if (got.read.consumed[i] != 0 && got.read.consumed[i] != paired.consumed[i]) {
                fail("reader, in batches: bytes taken");
            }
        }
    }
#else
    static_cast<void>(bytes), static_cast<void>(block_size), static_cast<void>(wanted), static_cast<void>(expected);
#endif
}

// read_numbers, the loop of reading of both roads, with each batch reader of this
// processor's, called again and again as the single road calls it, first for a few
// numbers and then up to limit each time: the numbers of the slow reference, and where
// they end, whether the input ended there or the next token is no number.
void check_read_numbers(const std::string& bytes, std::size_t block_size, std::size_t first_limit,
                        std::size_t limit, const reading& expected)
{
    std::vector<pair_batch_reader> forms = {read_no_pair_batch};
#ifdef RECTANGLES_HAS_AVX2_FORMS
    if (processor_has_avx2()) {
        forms.insert(forms.end(), {read_pair_batch_avx2, read_short_pair_batch_avx2, read_long_pair_batch_avx2});
    }
#endif
    const numbers_end end = numbers_end_of(bytes, expected);
    for (pair_batch_reader form : forms) {
        const numbers_reading got = read_all_with_read_numbers(bytes, block_size, form, first_limit, limit);
        if (got.stopped_at_the_limit_short) {
            fail("read_numbers: fewer than its limit, yet at the limit");
        }
        if (got.numbers != expected.numbers || !got.blocks_intact) {
            fail("read_numbers");
        }
        if (got.end != end) {
            fail("read_numbers: where the input ends");
        }
    }
}

// Counts below 2^32 written eight lines at once where the processor has AVX2, through a
// block of capacity bytes that goes to the file as it fills, between the eight lines
// or inside a group of them: the lines of std::to_chars, and nothing past the block.
void check_narrow_lines(const std::vector<std::uint32_t>& counts, std::size_t capacity)
{
    std::string expected;
    for (const std::uint32_t count : counts) {
        expected += std::to_string(count) + line_end;
    }
    tight_block<char>& block = block_of_size(capacity, block_use::output);
    std::FILE* const file = emptied_file();
    line_writer writer = start_writing(file, block.data(), capacity);
    if (!write_narrow_lines(writer, counts.data(), static_cast<int>(counts.size()))) {
        fail("writer, narrow lines: a write failed");
    }
    write_block(writer);
    if (!intact(block)) {
        fail("writer, narrow lines: past the block");
    }
    std::rewind(file);
    if (rest_of(file) != expected) {
        fail("writer, narrow lines");
    }
}

// Four bytes a count, shifted right by the first one's low bits, so that counts of
// every length come.
std::vector<std::uint32_t> counts_of_bytes(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint32_t> counts;
    for (std::size_t at = 0; at + 4 <= size; at += 4) {
        std::uint32_t count = 0;
        std::memcpy(&count, data + at, 4);
        counts.push_back(count >> (data[at] % 32));
    }
    return counts;
}

// Runs of counts of one length, a byte a run: its low four bits the count of digits, 1
// to 10, its high four the run's length, 1 to 16, so that eight long lines in a row
// come often; the values differ within a run.
std::vector<std::uint32_t> runs_of_counts(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint32_t> counts;
    for (std::size_t at = 0; at < size; ++at) {
        const std::uint32_t digits = 1 + (data[at] & 15u) % 10;
        std::uint64_t least = 1;
        for (std::uint32_t i = 1; i < digits; ++i) {
            least *= 10;
        }
        const std::uint64_t most = digits == 10 ? UINT32_MAX : least * 10 - 1;
        for (std::uint32_t i = 0; i <= data[at] >> 4u; ++i) {
            const std::uint64_t mixed = (std::uint64_t{i} + 1) * 2'654'435'761u + at * 40'503u;
            counts.push_back(static_cast<std::uint32_t>(least + mixed % (most - least + 1)));
        }
    }
    return counts;
}

// The parallel road's pieces, in stretches of a few bytes, in turn on this thread,
// their reads through reads; and now and then on one to four workers, through the same
// reads, or where those are the plain ones, through a file's own: the lines and outcome
// of the slow reference.
void check_parallel_road(const std::string& bytes, std::size_t stretch_size, int workers, read_at_function reads,
                         const reading& expected)
{
    const run_result wanted = run_of(expected);
    faulty_file file;
    file.bytes = bytes;
    if (parallel_road_on(file, stretch_size, 0, choose_pair_batch_reader(), reads) != wanted) {
        fail("parallel road, the pieces in turn");
    }
    if (workers == 0) {
        return;
    }
    bool taken = true;
    const run_result threaded = reads == read_faulty_file
                                    ? run_in_parallel_on(bytes, stretch_size, workers, taken)
                                    : parallel_road_on(file, stretch_size, workers, choose_pair_batch_reader(), reads);
    if (threaded != wanted || !taken) {
        fail("parallel road");
    }
}

void check_writer(const std::uint8_t* data, std::size_t size)
{
    std::uint64_t halves[2] = {0, 0};
    std::memcpy(halves, data, size < sizeof halves ? size : sizeof halves);
    const rectangle_count count{halves[0], halves[1]};
    tight_block<char> block = tight_block_of<char>(longest_line);
    std::FILE* const file = emptied_file();
    line_writer writer = start_writing(file, block.data(), block.size);
    write_line(writer, count);
    write_block(writer);
    std::rewind(file);
    if (rest_of(file) != to_decimal_slowly(count) + line_end || !intact(block)) {
        fail("writer");
    }
    // The wide writer's other forms, which write_line may not take on this build.
    tight_block<char> digits = tight_block_of<char>(longest_decimal);
    if (std::string(digits.data(), write_wide_decimal_portable(digits.data(), count)) != to_decimal_slowly(count)) {
        fail("writer, portable");
    }
    if (std::string(digits.data(), write_wide_decimal_in_32_bit_words(digits.data(), count)) !=
        to_decimal_slowly(count)) {
        fail("writer, in 32-bit words");
    }
#ifdef RECTANGLES_HAS_AVX2_WIDE_DIGITS
    if (processor_has_avx2() &&
        std::string(digits.data(), write_wide_decimal_avx2(digits.data(), count)) != to_decimal_slowly(count)) {
        fail("writer, in AVX2");
    }
#endif
    if (!intact(digits)) {
        fail("writer, wide forms: past the digits' room");
    }
#ifdef RECTANGLES_HAS_AVX2_FORMS
    // Eight lines at once, of the counts below 2^32 that the input's first 32 bytes make,
    // in the least room.
    if (processor_has_avx2()) {
        std::uint32_t values[8] = {};
        std::memcpy(values, data, size < sizeof values ? size : sizeof values);
        tight_block<char> room = tight_block_of<char>(eight_narrow_lines_headroom + eight_narrow_lines_room);
        char* const lines = room.data() + eight_narrow_lines_headroom;
        std::string expected;
        for (std::uint32_t value : values) {
            expected += to_decimal_slowly({0, value}) + line_end;
        }
        if (std::string(lines, write_eight_narrow_lines_avx2(lines, values)) != expected || !intact(room)) {
            fail("writer, eight lines at once");
        }
    }
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t settings_size = 3;
    if (size < settings_size) {
        return 0;
    }
    // Three bytes of settings, then the input: the reader's block size; the writer's;
    // and the way (the lowest bit: the input taken as pairs of shapes and runs of
    // counts, rather than raw bytes; the next two, read_numbers' limit; the rest, a
    // batch's pairs). The stretches, workers and system's reads of the parallel road, a
    // hash of the whole input: one input in sixteen takes workers, whose threads cost as
    // much as a hundred runs of the rest.
    std::uint32_t hash = 2'166'136'261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16'777'619u;
    }
    const std::size_t block_size = block_size_of(data[0]);
    const std::size_t output_block = output_block_size_of(data[1]);
    const bool shaped = (data[2] & 1) != 0;
    const std::uint8_t* const payload = data + settings_size;
    const std::size_t payload_size = size - settings_size;
    const std::string bytes =
        shaped ? pairs_of_shapes(payload, payload_size) : std::string(reinterpret_cast<const char*>(payload), payload_size);
    const reading expected = read_slowly(bytes);
    // A run, unlike the readers, passes over a byte-order mark at the file's start.
    const reading expected_of_a_run =
        bytes.starts_with("\xEF\xBB\xBF") ? read_slowly(with_a_leading_mark_as_white_space(bytes)) : expected;
    // The readers through blocks of eight sizes in a row, from the one chosen: eight
    // places of a block's end for each byte of the input, where the pair or the batch
    // that a fault shows in must meet the end at one place. One size where the blocks
    // are so small that every byte is near an end, or are the program's own, and for an
    // input of more than a KiB, which meets many ends.
    static constexpr std::size_t limits[] = {3, 64, 65, 256};  // below, at and past a batch's pairs
    const std::size_t sizes = block_size >= 16 && block_size < input_block_size && bytes.size() <= 1024 ? 8 : 1;
    for (std::size_t size = block_size; size < block_size + sizes; ++size) {
        check_reader(bytes, size, expected);
        check_batches(bytes, size, 1 + (data[2] >> 3) % batch_pair_count, expected);
        check_read_numbers(bytes, size, 2, limits[data[2] >> 1 & 3], expected);
    }
    check_parallel_road(bytes, 1 + hash % 11, (hash >> 8) % 16 == 0 ? 1 + static_cast<int>(hash >> 4 & 3) : 0,
                        system_reads_of(static_cast<std::uint8_t>(hash >> 16)), expected_of_a_run);
    check_narrow_lines(shaped ? runs_of_counts(payload, payload_size) : counts_of_bytes(payload, payload_size),
                       output_block);
    check_writer(payload, payload_size);
    return 0;
}
