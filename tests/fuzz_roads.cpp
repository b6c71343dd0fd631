// libFuzzer target: the two roads on the same in.txt under the same fault, a read that
// fails at some byte (delivering those before it, or none), or the file cut short or
// grown after some read. Where the roads are promised the same lines, message and
// status, they must give them byte for byte; where a fault gives each road other bytes
// (a read that fails whole), each must keep what is promised of it: every line right,
// and a run well formed only with every line. Most runs take the pieces in turn on the
// calling thread, at the single road's speed, with each batch reader of this
// processor's; some take workers, for their hand-overs, the writer's growth of them and
// the starts that fail. Both roads share the reader, the batches and the writer, whose
// faults would give both the same wrong bytes: every run is also held to the slow
// references, and the single road, as the program runs it, through blocks of a size
// the input chooses, must give what they give.
// Build with the fuzz preset (clang).

#include "fuzz_support.hpp"
#include "test_support.hpp"
#include "worker_threads.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

enum class fault : std::uint8_t { none, fails, fails_whole, cut, grown, kinds };

void fail(const char* what, const std::string& bytes, const run_result& got, const run_result& expected)
{
    std::fprintf(stderr, "mismatch: %s on [%s]: got %s [%s], expected %s [%s]\n", what, bytes.c_str(),
                 got.well_formed ? "well formed" : "malformed", got.lines.c_str(),
                 expected.well_formed ? "well formed" : "malformed", expected.lines.c_str());
    std::abort();
}

std::size_t line_count(const run_result& run)
{
    return static_cast<std::size_t>(std::count(run.lines.begin(), run.lines.end(), '\n'));
}

// The run of the file up to some place from cut to its end, as a file that ended there.
// Only the places whose run may have as many lines are read again, and the lines
// compared only where their count and the outcome match: their slow reference costs the
// most. A file that ends at a place holds the numbers of the whole file that end before
// it, and at most one more, the one it cuts short.
bool is_run_of_a_cut(const run_result& got, const std::string& bytes, std::size_t cut, const reading& whole)
{
    const std::size_t lines = line_count(got);
    const auto lines_of = [&](std::size_t numbers) {
        const std::size_t wanted = whole.numbers[0] > 0 ? static_cast<std::size_t>(whole.numbers[0]) : 0;
        return std::min(wanted, (numbers - 1) / 2);
    };
    std::size_t whole_before = 0;  // the numbers of the whole file that end before the place
    for (std::size_t end = cut; end <= bytes.size(); ++end) {
        while (whole_before < whole.numbers.size() && whole.consumed[whole_before] <= end) {
            ++whole_before;
        }
        const bool may_match = whole_before == 0 ? lines == 0
                                                 : lines == lines_of(whole_before) || lines == lines_of(whole_before + 1);
        if (!may_match) {
            continue;
        }
        faulty_file prefix;
        prefix.bytes = bytes.substr(0, end);
        const reading numbers = single_road_numbers(prefix);
        const std::size_t wanted =
            numbers.numbers.empty() || numbers.numbers[0] < 0 ? 0 : static_cast<std::size_t>(numbers.numbers[0]);
        const std::size_t there = numbers.numbers.empty() ? 0 : (numbers.numbers.size() - 1) / 2;
        if (std::min(wanted, there) == lines && (!numbers.numbers.empty() && there >= wanted) == got.well_formed &&
            got == run_of(numbers)) {
            return true;
        }
    }
    return false;
}

// Stretches of 1 to 32 bytes half the time, else of 33 to 288: past the 32 bytes of a
// batch, and past the first 64-byte probe after a stretch. A piece reads a batch only
// after a number that ran into its stretch from the one before, or after 256 numbers
// read one by one, and then needs more than a batch's bytes: with half the stretches
// large, a fault in batches was found sooner than with a quarter. The large ones come
// two apart, the odd bit setting which of the two.
std::size_t stretch_of(std::uint8_t setting, bool odd)
{
    return setting < 128 ? 1 + setting % 32u : 33 + (setting - 128u) * 2u + odd;
}

// Each batch reader of this processor's: the portable one and, with AVX2, each form.
pair_batch_reader batch_reader_of(std::uint8_t setting)
{
#ifdef RECTANGLES_HAS_AVX2_FORMS
    static const bool has_avx2 = processor_has_avx2();
    if (has_avx2) {
        constexpr pair_batch_reader forms[] = {read_no_pair_batch, read_pair_batch_avx2, read_short_pair_batch_avx2,
                                               read_long_pair_batch_avx2};
        return forms[setting % 4];
    }
#endif
    static_cast<void>(setting);
    return read_no_pair_batch;
}

// A run on workers: one to four of them, fixed; or as many as five to eight processors
// give, four at first and more while the writer waits for them. Its reads come a moment
// late three times in four, so that the writer waits; and a start may fail, one run in
// two: the first workers' last, when the run is not taken, or the first, second or
// third of those added.
struct threads_setting {
    int workers;     // 0: as the processors give
    int processors;  // 0: the system's, for fixed workers
    int first;       // the workers it starts with
    bool reads_late;
    int starts_allowed;  // then every start fails
};

threads_setting threads_of(std::uint8_t setting)
{
    const int kind = setting & 7;
    const bool fixed = kind < 4;
    const int first = fixed ? kind + 1 : first_workers;
    const int failing = setting >> 5;
    return {fixed ? kind + 1 : 0, fixed ? 0 : kind + 1, first, (setting >> 3 & 3) != 0,
            failing < 4 ? INT_MAX : first + failing - 5};
}

std::atomic<int> starts_left{0};

bool start_some_threads(worker_thread& thread, void* (*run)(void*), void* argument)
{
    return starts_left.fetch_sub(1) > 0 && start_thread(thread, run, argument);
}

// Reads that start a stretch (a piece's first, and the probes past the stretch before)
// late by a sleep's least time, through the first three rounds of pieces, at whose end
// the writer may first add workers: later, lateness would cost time alone.
std::size_t late_stretch = 1;
read_at_function late_reads = read_faulty_file;  // what a read late then reads through

std::size_t read_late(file_reader& reader, std::uint64_t offset, char* buffer, std::size_t size, bool& failed)
{
    if (offset % late_stretch == 0 && offset < 3 * 2 * first_workers * std::uint64_t{late_stretch}) {
        std::this_thread::sleep_for(std::chrono::microseconds(1));
    }
    return late_reads(reader, offset, buffer, size, failed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t settings_size = 6;
    if (size < settings_size) {
        return 0;
    }
    // Six bytes of settings, then in.txt: the stretch size; the batch reader, the single
    // road's input block and the form of in.txt; the fault, where it strikes and after
    // how many reads (or, with none, the single road's input block); the workers of a
    // run on them, and the single road's output block. One input
    // in 256 takes workers, and one in 32 of those whose run has 16 lines or more, which
    // the growth of workers needs: their threads, files and hand-overs cost as much as
    // fifty runs without. Which ones, a hash of the whole input says, and not a byte that
    // the fuzzer would soon learn to set, filling its corpus with them.
    std::uint32_t hash = 2'166'136'261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16'777'619u;
    }
    std::size_t stretch = stretch_of(data[0], data[1] >> 7);
    const pair_batch_reader form = batch_reader_of(data[1] & 3);
    const threads_setting threads = threads_of(data[5]);
    const auto kind = static_cast<fault>(data[2] % static_cast<std::uint8_t>(fault::kinds));
    // The single road's blocks: its input block one of every size from 1 byte to a few
    // KiB and its own, from the fourth byte where the file has no fault (whose place
    // and reads the fourth and fifth bytes then do not say), else one of 16; its output
    // block from the sixth, which only the runs on workers take for theirs. And whether
    // in.txt is raw bytes, or blanks, the count of the pairs and pairs of chosen shapes.
    const std::size_t input_block = kind == fault::none
                                        ? block_size_of(data[3])
                                        : block_size_of(static_cast<std::uint8_t>((data[1] >> 2 & 15) * 16 + 7));
    const std::size_t output_block = output_block_size_of(data[5]);
    const bool shaped = (data[1] & 0x40) != 0;
    faulty_file file;
    if (shaped) {
        // 16 blanks first, so that the single road's first batch may start right after
        // the count.
        const std::size_t pairs = (size - settings_size) / 2;
        file.bytes = std::string(16, ' ') + std::to_string(pairs) + pairs_of_shapes(data + settings_size, size - settings_size);
    } else {
        file.bytes.assign(reinterpret_cast<const char*>(data + settings_size), size - settings_size);
    }
    const std::size_t place = (std::size_t{data[3]} | std::size_t{data[4]} >> 5 << 8) % (file.bytes.size() + 1);
    const std::uint32_t after_reads = data[4] % 32;
    // What the run must give, by the slow reference of "%d" and of the lines; and the
    // single road as the program runs it, through the blocks chosen, must give it.
    const reading numbers = read_slowly(with_a_leading_mark_as_white_space(file.bytes));
    const run_result unfaulted = run_of(numbers);
    // Where in.txt is made of chosen shapes, through input blocks of eight sizes in a
    // row, from the one chosen, so that a block's end falls at eight places of each
    // byte, where the pair or batch that a fault shows in must meet it at one (one size
    // where every byte is near an end, or for the program's own, and for raw bytes,
    // whose runs cost the other checks half their speed); the first with the output
    // block chosen, which goes to a file as it fills, the others with one that holds
    // every line.
    const std::size_t input_blocks = shaped && input_block >= 16 && input_block < input_block_size ? 8 : 1;
    for (std::size_t i = 0; i < input_blocks; ++i) {
        const run_result single_as_run = single_road_run(file.bytes, input_block + i, i == 0 ? output_block : 0, form);
        if (single_as_run != unfaulted) {
            fail("the single road as the program runs it", file.bytes, single_as_run, unfaulted);
        }
    }
    const bool on_workers = hash % 256 == 0 || (hash % 32 == 0 && line_count(unfaulted) >= 16);
    // A quarter of the runs read through the system's reads in steps, some of them
    // interrupted: which, a hash says.
    const read_at_function reads = system_reads_of(static_cast<std::uint8_t>(hash >> 16));
    switch (kind) {
    case fault::none:
        break;
    case fault::fails:
    case fault::fails_whole:
        file.fails_at = place;
        file.fails_whole = kind == fault::fails_whole;
        break;
    case fault::cut:
        file.changes_after = after_reads;
        file.changed = file.bytes.substr(0, place);
        break;
    case fault::grown:
        file.changes_after = after_reads;
        file.changed = file.bytes + file.bytes.substr(0, place);
        break;
    case fault::kinds:
        break;
    }
    run_result parallel;
    if (on_workers) {
        // At least 32 pieces where the input has as many bytes: the writer may first add
        // workers at the end of the third round of pieces, eight each with four workers.
        stretch = std::min(stretch, std::max<std::size_t>(1, file.bytes.size() / 32));
        file.reads = 0;
        faulty_file_read = &file;
        starts_left = threads.starts_allowed;
        late_stretch = stretch;
        late_reads = reads;
        bool taken = false;
        parallel = run_in_parallel_on(file.bytes, stretch, threads.workers, taken, threads.reads_late ? read_late : reads,
                                      start_some_threads, threads.processors, form);
        if (threads.starts_allowed < threads.first) {
            // A first worker could not start: the single road is to run, with nothing written.
            if (taken || !parallel.lines.empty()) {
                fail("the parallel road, a first worker not started", file.bytes, parallel, {});
            }
            return 0;
        }
        if (!taken) {
            fail("the parallel road, not taken", file.bytes, parallel, unfaulted);
        }
    } else {
        parallel = parallel_road_on(file, stretch, 0, form, reads);
    }
    const run_result single = single_road_on(file);
    switch (kind) {
    case fault::none:
    case fault::fails:
        // A failure delivers the bytes before it to either road: the same run.
        if (parallel != single) {
            fail(kind == fault::none ? "the roads" : "the roads, failing at a byte", file.bytes, parallel, single);
        }
        break;
    case fault::fails_whole:
        if (!keeps_its_promise_on_a_whole_failure(single, unfaulted)) {
            fail("the single road, failing whole", file.bytes, single, unfaulted);
        }
        if (!keeps_its_promise_on_a_whole_failure(parallel, unfaulted)) {
            fail("the parallel road, failing whole", file.bytes, parallel, unfaulted);
        }
        break;
    case fault::cut:
        // Cut before any read, both read the shorter file; later, the parallel road ends
        // at or past the cut, where its reads first met the new end.
        if (after_reads == 0 && parallel != single) {
            fail("the roads, cut before reading", file.bytes, parallel, single);
        }
        if (!is_run_of_a_cut(parallel, file.bytes, place, numbers)) {
            fail("the parallel road, cut", file.bytes, parallel, unfaulted);
        }
        // The single road reads such a small file in one read: cut after it, the file
        // as it was.
        if (after_reads > 0 && single != unfaulted) {
            fail("the single road, cut after its read", file.bytes, single, unfaulted);
        }
        break;
    case fault::grown:
        // The parallel road reads the file as it was when the run began; the single
        // road, which reads such a small file in one read, the same once it has read it.
        if (parallel != unfaulted) {
            fail("the parallel road, grown", file.bytes, parallel, unfaulted);
        }
        if (after_reads > 0 && single != unfaulted) {
            fail("the single road, grown after its read", file.bytes, single, unfaulted);
        }
        break;
    case fault::kinds:
        break;
    }
    return 0;
}
