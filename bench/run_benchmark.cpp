// Times the program against the plain stream-library loop and the cost of copying the
// input, on generated inputs, and reports medians, ratios, instructions per case and
// peak memory. POSIX only.
//
//   run_benchmark [--count N] [--rounds R] [--profile small|wide|both] [--work DIR]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct options {
    long long count = 10'000'000;
    int rounds = 5;
    std::string profile = "both";
    std::string work = RECTANGLES_BENCH_WORK;
};

struct run_result {
    double seconds;
    long peak_kib;
    int status;
};

// Deterministic inputs: one case a line, "n m". The small profile keeps every count in
// 32 bits, so that the baseline's output can be checked against the program's.
void generate_input(const std::string& path, const std::string& profile, long long count)
{
    std::mt19937_64 random(20261222);
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(file, "%lld\n", count);
    for (long long i = 0; i < count; ++i) {
        if (profile == "small") {
            std::fprintf(file, "%d %d\n", static_cast<int>(random() % 304), static_cast<int>(random() % 304));
        } else {
            const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(random()));
            const auto m = static_cast<std::int32_t>(static_cast<std::uint32_t>(random()));
            std::fprintf(file, "%d %d\n", n, m);
        }
    }
    if (std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Runs a command in dir with its standard output thrown away; measures the wall time
// and the kernel's maximum resident set of the process.
run_result run(const std::vector<std::string>& command, const std::string& dir)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& word : command) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

bool same_file(const std::string& a, const std::string& b)
{
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(first), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(second), std::istreambuf_iterator<char>());
}

long long file_size(const std::string& path)
{
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    return file ? static_cast<long long>(file.tellg()) : 0;
}

void check(const run_result& result, const char* what)
{
    if (result.status != 0) {
        std::fprintf(stderr, "%s exited with status %d\n", what, result.status);
        std::exit(1);
    }
}

// Instructions of one run of the program on count cases, as callgrind counts them: the
// same from run to run, unlike seconds. Zero when valgrind is not there.
long long callgrind_instructions(const std::string& dir)
{
    const std::string counts = dir + "/callgrind.out";
    if (run({"valgrind", "--version"}, dir).status != 0) {
        return 0;
    }
    run({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts, RECTANGLES_PROGRAM}, dir);
    std::ifstream file(counts);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
            return std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return 0;
}

void benchmark_profile(const options& opts, const std::string& profile)
{
    const std::string dir = opts.work + "/" + profile;
    run({"mkdir", "-p", dir}, ".");
    std::printf("\nprofile %s: %lld cases\n", profile.c_str(), opts.count);
    generate_input(dir + "/in.txt", profile, opts.count);

    std::vector<double> program_times;
    std::vector<double> baseline_times;
    std::vector<double> copy_times;
    std::vector<double> stream_copy_times;
    long peak_kib = 0;
    // Each run writes a new file: truncating the last round's would be timed too.
    const std::vector<std::string> remove_outputs = {"rm", "-f", "out.txt", "copy.txt"};
    for (int round = 0; round < opts.rounds; ++round) {
        run(remove_outputs, dir);
        run_result program = run({RECTANGLES_PROGRAM}, dir);
        check(program, "rectangles");
        program_times.push_back(program.seconds);
        peak_kib = std::max(peak_kib, program.peak_kib);
        run({"mv", "out.txt", "program_out.txt"}, dir);
        run_result baseline = run({RECTANGLES_BASELINE}, dir);
        check(baseline, "plain loop");
        baseline_times.push_back(baseline.seconds);
        run_result copy = run({"cp", "in.txt", "copy.txt"}, dir);
        check(copy, "cp");
        copy_times.push_back(copy.seconds);
        run({"rm", "-f", "copy.txt"}, dir);
        run_result stream_copy = run({RECTANGLES_STREAM_COPY}, dir);
        check(stream_copy, "stream copy");
        stream_copy_times.push_back(stream_copy.seconds);
    }
    if (profile == "small" && !same_file(dir + "/program_out.txt", dir + "/out.txt")) {
        std::fprintf(stderr, "the program and the plain loop wrote different out.txt in %s\n", dir.c_str());
        std::exit(1);
    }

    const double program = median(program_times);
    const double baseline = median(baseline_times);
    const double copy = median(copy_times);
    const double stream_copy = median(stream_copy_times);
    const double cases = static_cast<double>(opts.count);
    const double bytes = static_cast<double>(file_size(dir + "/in.txt") + file_size(dir + "/program_out.txt"));
    std::printf("  medians of %d rounds: program %.4f s, plain loop %.4f s, copy %.4f s\n", opts.rounds,
                program, baseline, copy);
    std::printf("  per case: program %.2f ns, plain loop %.2f ns, copy %.2f ns\n", program / cases * 1e9,
                baseline / cases * 1e9, copy / cases * 1e9);
    std::printf("  program per byte of input and output: %.3f ns\n", program / bytes * 1e9);
    std::printf("  plain loop / program: %.1fx   program / copy: %.2fx\n", baseline / program, program / copy);
    // The machine's speed drifts between rounds; within a round both ran close together.
    std::vector<double> round_ratios;
    for (std::size_t i = 0; i < program_times.size(); ++i) {
        round_ratios.push_back(baseline_times[i] / program_times[i]);
    }
    std::sort(round_ratios.begin(), round_ratios.end());
    std::printf("  plain loop / program, round by round: %.1fx to %.1fx\n", round_ratios.front(), round_ratios.back());
    std::printf("  the same bytes copied through the stream library: %.4f s, %.2fx the copy\n", stream_copy,
                stream_copy / copy);
    std::printf("  peak resident memory: %ld KiB at %lld cases\n", peak_kib, opts.count);

    // Memory at a hundred cases, and instructions at a million (callgrind is slow).
    const long long small_counts[] = {100, std::min(opts.count, 1'000'000LL)};
    generate_input(dir + "/in.txt", profile, small_counts[0]);
    const run_result tiny = run({RECTANGLES_PROGRAM}, dir);
    check(tiny, "rectangles");
    std::printf("  peak resident memory: %ld KiB at %lld cases\n", tiny.peak_kib, small_counts[0]);
    generate_input(dir + "/in.txt", profile, small_counts[1]);
    const long long instructions = callgrind_instructions(dir);
    if (instructions > 0) {
        std::printf("  instructions per case (callgrind, %lld cases): %.1f\n", small_counts[1],
                    static_cast<double>(instructions) / static_cast<double>(small_counts[1]));
    } else {
        std::printf("  instructions per case: valgrind not found\n");
    }
    run({"rm", "-f", "in.txt", "out.txt", "program_out.txt", "copy.txt", "callgrind.out"}, dir);
}

}  // namespace

int main(int argc, char** argv)
{
    options opts;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--count") {
            opts.count = std::atoll(argv[i + 1]);
        } else if (flag == "--rounds") {
            opts.rounds = std::atoi(argv[i + 1]);
        } else if (flag == "--profile") {
            opts.profile = argv[i + 1];
        } else if (flag == "--work") {
            opts.work = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: run_benchmark [--count N] [--rounds R] [--profile small|wide|both] [--work DIR]\n");
            return 2;
        }
    }
    if (opts.count < 1 || opts.rounds < 1 || (opts.profile != "small" && opts.profile != "wide" && opts.profile != "both")) {
        std::fprintf(stderr, "run_benchmark: --count and --rounds take positive numbers, --profile small, wide or both\n");
        return 2;
    }
    for (const char* profile : {"small", "wide"}) {
        if (opts.profile == "both" || opts.profile == profile) {
            benchmark_profile(opts, profile);
        }
    }
    return 0;
}
