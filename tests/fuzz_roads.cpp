// libFuzzer target: the two roads on the same in.txt under the same fault, a read that
// fails at some byte (delivering those before it, or none), or the file cut short or
// grown after some read. Where the roads are promised the same lines, message and
// status, they must give them byte for byte; where a fault gives each road other bytes
// (a read that fails whole), each must keep what is promised of it: every line right,
// and a run well formed only with every line. Most runs take the pieces in turn on the
// calling thread, at the single road's speed; one input in 256 takes workers, for
// their hand-overs.
// Build with the fuzz preset (clang).

#include "test_support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

enum class fault : std::uint8_t { none, fails, fails_whole, cut, grown, kinds };

void fail(const char* what, const std::string& bytes, const run_result& got, const run_result& expected)
{
    std::fprintf(stderr, "mismatch: %s on [%s]: got %s [%s], expected %s [%s]\n", what, bytes.c_str(),
                 got.well_formed ? "well formed" : "malformed", got.lines.c_str(),
                 expected.well_formed ? "well formed" : "malformed", expected.lines.c_str());
    std::abort();
}

// The run of the file up to some place from cut to its end, as a file that ended there.
// The lines are compared only where their count and the outcome match: their slow
// reference costs the most.
bool is_run_of_a_cut(const run_result& got, const std::string& bytes, std::size_t cut)
{
    const auto lines = static_cast<std::size_t>(std::count(got.lines.begin(), got.lines.end(), '\n'));
    for (std::size_t end = cut; end <= bytes.size(); ++end) {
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

bool keeps_its_promise_on_a_whole_failure(const run_result& got, const run_result& unfaulted)
{
    const bool lines_right = unfaulted.lines.compare(0, got.lines.size(), got.lines) == 0 &&
                             (got.lines.empty() || got.lines.back() == '\n');
    return lines_right && (!got.well_formed || got == unfaulted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t settings_size = 5;
    if (size < settings_size) {
        return 0;
    }
    // Five bytes of settings, then in.txt: the stretch size, the workers, the fault, where
    // it strikes and after how many reads. One input in 256 takes one to four workers, in
    // stretches of 16 bytes or more: their threads, files and hand-overs cost as much as
    // 300 runs without. Which ones, a hash of the whole input says, and not a byte that
    // the fuzzer would soon learn to set, filling its corpus with them.
    std::uint32_t hash = 2'166'136'261u;  // FNV-1a
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16'777'619u;
    }
    const int workers = hash % 256 == 0 ? 1 + data[1] % 4 : 0;
    const std::size_t stretch = (workers > 0 ? 16 : 1) + data[0] % 24;
    const auto kind = static_cast<fault>(data[2] % static_cast<std::uint8_t>(fault::kinds));
    faulty_file file;
    file.bytes.assign(reinterpret_cast<const char*>(data + settings_size), size - settings_size);
    const std::size_t place = (std::size_t{data[3]} | std::size_t{data[4]} >> 5 << 8) % (file.bytes.size() + 1);
    const std::uint32_t after_reads = data[4] % 32;
    faulty_file unchanged;
    unchanged.bytes = file.bytes;
    const run_result unfaulted = single_road_on(unchanged);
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
    const run_result single = single_road_on(file);
    const run_result parallel = parallel_road_on(file, stretch, workers);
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
        // Cut before any read, both read the shorter file; later, each ends at or past
        // the cut, where its reads first met the new end.
        if (after_reads == 0 && parallel != single) {
            fail("the roads, cut before reading", file.bytes, parallel, single);
        }
        if (!is_run_of_a_cut(parallel, file.bytes, place)) {
            fail("the parallel road, cut", file.bytes, parallel, unfaulted);
        }
        if (!is_run_of_a_cut(single, file.bytes, place)) {
            fail("the single road, cut", file.bytes, single, unfaulted);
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
