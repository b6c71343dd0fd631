// Times the program against the I/O floor (reading in.txt and writing as many bytes as
// its out.txt through the stream library, converting nothing) and the plain
// stream-library loop, on generated inputs, in turn within each round, and reports
// medians, ratios, instructions per case and peak memory. POSIX only; it can time the
// contenders of another build (32-bit, or Windows under Wine) and a second build's
// program in turn with the first's, alone where the plain loop and the floor are not
// wanted (--programs-only: under Wine the plain loop takes half a minute a round).
//
//   run_benchmark [--count N] [--rounds R] [--profile small|crlf|wide|all] [--work DIR]
//                 [--build DIR] [--emulator CMD] [--compare DIR] [--compare-emulator CMD]
//                 [--programs-only]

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
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct options {
    long long count = 10'000'000;
    int rounds = 5;
    std::string profile = "all";
    std::string work = RECTANGLES_BENCH_WORK;
    std::string build = RECTANGLES_BUILD;
    std::string emulator;          // runs the build's programs, e.g. wine; empty: none
    std::string compare;           // a second build whose program is timed in turn
    std::string compare_emulator;
    bool programs_only = false;    // the program and the compared one, no other contender
};

// A program of a build tree, with the suffix that Windows programs have, if they do.
std::string program_in(const std::string& build, const std::string& name)
{
    const std::string path = build + "/" + name;
    return access((path + ".exe").c_str(), X_OK) == 0 ? path + ".exe" : path;
}

std::vector<std::string> command(const std::string& emulator, const std::string& program)
{
    return emulator.empty() ? std::vector<std::string>{program} : std::vector<std::string>{emulator, program};
}

struct run_result {
    double seconds;
    double cpu_seconds;  // user and system time of the process and its children
    long peak_kib;
    int status;
};

// Deterministic inputs: one case a line, "n m". The small profile keeps every count in
// 32 bits, so that the baseline's output can be checked against the program's; crlf is
// small with the line ends of a file made on Windows; wide spans the 32-bit range.
void generate_input(const std::string& path, const std::string& profile, long long count)
{
    std::mt19937_64 random(20261222);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    const char* const line_end = profile == "crlf" ? "\r\n" : "\n";
    std::fprintf(file, "%lld%s", count, line_end);
    for (long long i = 0; i < count; ++i) {
        if (profile == "wide") {
            const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(random()));
            const auto m = static_cast<std::int32_t>(static_cast<std::uint32_t>(random()));
            std::fprintf(file, "%d %d%s", n, m, line_end);
        } else {
            std::fprintf(file, "%d %d%s", static_cast<int>(random() % 304), static_cast<int>(random() % 304), line_end);
        }
    }
    if (std::fclose(file) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

// Runs a command in dir with its standard output thrown away; measures the wall time,
// the processor time and the kernel's maximum resident set of the process.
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
    const auto seconds_of = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6; };
    return {elapsed.count(), seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime), usage.ru_maxrss,
            WIFEXITED(status) ? WEXITSTATUS(status) : -1};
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
long long callgrind_instructions(const std::string& program, const std::string& dir)
{
    const std::string counts = dir + "/callgrind.out";
    if (run({"valgrind", "--version"}, dir).status != 0) {
        return 0;
    }
    run({"valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts, program}, dir);
    std::ifstream file(counts);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0) {
            return std::atoll(line.c_str() + line.find(':') + 1);
        }
    }
    return 0;
}

struct timings {
    std::vector<double> seconds;
    std::vector<double> cpu_seconds;

    void add(const run_result& result)
    {
        seconds.push_back(result.seconds);
        cpu_seconds.push_back(result.cpu_seconds);
    }

    double median() const { return ::median(seconds); }
};

// Each round's own ratio: the machine's speed drifts between rounds, but within a round
// the contenders ran close together. Printed: the ratio of the medians, the median of
// the rounds' own ratios with the lowest and the highest, and the same of processor time.
void print_round_ratios(const char* what, const timings& top, const timings& bottom)
{
    std::vector<double> ratios;
    std::vector<double> cpu_ratios;
    for (std::size_t i = 0; i < top.seconds.size(); ++i) {
        ratios.push_back(top.seconds[i] / bottom.seconds[i]);
        cpu_ratios.push_back(top.cpu_seconds[i] / bottom.cpu_seconds[i]);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpu_ratios.begin(), cpu_ratios.end());
    std::printf("  %s: median %.2fx; median of the rounds' ratios %.2fx (%.2fx to %.2fx); processor time, median of "
                "the rounds' ratios %.2fx (%.2fx to %.2fx)\n",
                what, top.median() / bottom.median(), ::median(ratios), ratios.front(), ratios.back(),
                ::median(cpu_ratios), cpu_ratios.front(), cpu_ratios.back());
}

void benchmark_profile(const options& opts, const std::string& profile)
{
    const std::string dir = opts.work + "/" + profile;
    run({"mkdir", "-p", dir}, ".");
    std::printf("\nprofile %s: %lld cases, build %s%s%s\n", profile.c_str(), opts.count, opts.build.c_str(),
                opts.emulator.empty() ? "" : " under ", opts.emulator.c_str());
    generate_input(dir + "/in.txt", profile, opts.count);
    const std::string program = program_in(opts.build, "rectangles");

    timings program_times;
    timings baseline_times;
    timings floor_times;
    timings copy_times;
    timings compare_times;
    long peak_kib = 0;
    long long output_bytes = 0;
    // Every contender writes a new file: freeing the last one's would be timed too.
    const std::vector<std::string> remove_outputs = {"rm", "-f", "out.txt", "copy.txt"};
    const auto run_program = [&] {
        run(remove_outputs, dir);
        const run_result ours = run(command(opts.emulator, program), dir);
        check(ours, "rectangles");
        program_times.add(ours);
        peak_kib = std::max(peak_kib, ours.peak_kib);
        run({"mv", "out.txt", "program_out.txt"}, dir);
        output_bytes = file_size(dir + "/program_out.txt");
    };
    const auto run_compared = [&] {
        run(remove_outputs, dir);
        const run_result other = run(command(opts.compare_emulator, program_in(opts.compare, "rectangles")), dir);
        check(other, "the compared program");
        compare_times.add(other);
    };
    for (int round = 0; round < opts.rounds; ++round) {
        // The compared program runs next to the program, first in every other round: what
        // the run before leaves (pages to write back, say) falls on each alike.
        const bool compared_first = !opts.compare.empty() && round % 2 != 0;
        if (compared_first) {
            run_compared();
        }
        run_program();
        if (!opts.compare.empty() && !compared_first) {
            run_compared();
        }
        if (opts.programs_only) {
            continue;
        }

        run(remove_outputs, dir);
        const run_result baseline = run(command(opts.emulator, program_in(opts.build, "bench/plain_loop")), dir);
        check(baseline, "plain loop");
        baseline_times.add(baseline);
        if (round == 0 && profile != "wide" && !same_file(dir + "/program_out.txt", dir + "/out.txt")) {
            std::fprintf(stderr, "the program and the plain loop wrote different out.txt in %s\n", dir.c_str());
            std::exit(1);
        }

        run(remove_outputs, dir);
        std::vector<std::string> floor = command(opts.emulator, program_in(opts.build, "bench/io_floor"));
        floor.push_back(std::to_string(output_bytes));
        const run_result io_floor = run(floor, dir);
        check(io_floor, "I/O floor");
        floor_times.add(io_floor);

        run(remove_outputs, dir);
        const run_result copy = run({"cp", "in.txt", "copy.txt"}, dir);
        check(copy, "cp");
        copy_times.add(copy);

    }

    const double cases = static_cast<double>(opts.count);
    const auto per_case = [cases](const timings& t) { return t.median() / cases * 1e9; };
    if (opts.programs_only) {
        std::printf("  medians of %d rounds, per case: program %.2f ns\n", opts.rounds, per_case(program_times));
    } else {
        std::printf("  medians of %d rounds, per case: program %.2f ns, I/O floor %.2f ns, plain loop %.2f ns, cp %.2f "
                    "ns\n",
                    opts.rounds, per_case(program_times), per_case(floor_times), per_case(baseline_times),
                    per_case(copy_times));
        print_round_ratios("program / I/O floor", program_times, floor_times);
        print_round_ratios("plain loop / program", baseline_times, program_times);
    }
    if (!opts.compare.empty()) {
        std::printf("  compared: %s%s%s, %.2f ns a case\n", opts.compare.c_str(),
                    opts.compare_emulator.empty() ? "" : " under ", opts.compare_emulator.c_str(),
                    per_case(compare_times));
        print_round_ratios("compared program / program", compare_times, program_times);
    }
    // Memory at the chosen count and at a hundred cases, and instructions at a million,
    // or a hundred thousand wide ones (callgrind is slow); none under an emulator, which
    // they would measure; nor with --programs-only.
    if (opts.emulator.empty() && !opts.programs_only) {
        std::printf("  peak resident memory: %ld KiB at %lld cases\n", peak_kib, opts.count);
        generate_input(dir + "/in.txt", profile, 100);
        const run_result tiny = run({program}, dir);
        check(tiny, "rectangles");
        std::printf("  peak resident memory: %ld KiB at 100 cases\n", tiny.peak_kib);
        const long long counted = std::min(opts.count, profile == "wide" ? 100'000LL : 1'000'000LL);
        generate_input(dir + "/in.txt", profile, counted);
        const long long instructions = callgrind_instructions(program, dir);
        if (instructions > 0) {
            std::printf("  instructions per case (callgrind, %lld cases): %.1f\n", counted,
                        static_cast<double>(instructions) / static_cast<double>(counted));
        } else {
            std::printf("  instructions per case: valgrind not found\n");
        }
    }
    run({"rm", "-f", "in.txt", "out.txt", "program_out.txt", "copy.txt", "callgrind.out"}, dir);
}

}  // namespace

int main(int argc, char** argv)
{
    options opts;
    bool usage_error = false;
    for (int i = 1; i < argc && !usage_error; ++i) {
        const std::string flag = argv[i];
        if (flag == "--programs-only") {
            opts.programs_only = true;
            continue;
        }
        if (i + 1 == argc) {
            usage_error = true;
            break;
        }
        const std::string value = argv[++i];
        if (flag == "--count") {
            opts.count = std::atoll(value.c_str());
        } else if (flag == "--rounds") {
            opts.rounds = std::atoi(value.c_str());
        } else if (flag == "--profile") {
            opts.profile = value;
        } else if (flag == "--work") {
            opts.work = value;
        } else if (flag == "--build") {
            opts.build = value;
        } else if (flag == "--emulator") {
            opts.emulator = value;
        } else if (flag == "--compare") {
            opts.compare = value;
        } else if (flag == "--compare-emulator") {
            opts.compare_emulator = value;
        } else {
            usage_error = true;
        }
    }
    const bool known_profile = opts.profile == "all" || opts.profile == "small" || opts.profile == "crlf" ||
                               opts.profile == "wide";
    if (usage_error || opts.count < 1 || opts.rounds < 1 || !known_profile) {
        std::fprintf(stderr, "usage: run_benchmark [--count N] [--rounds R] [--profile small|crlf|wide|all] [--work DIR]\n"
                             "                     [--build DIR] [--emulator CMD] [--compare DIR] [--compare-emulator CMD]\n"
                             "                     [--programs-only]\n");
        return 2;
    }
    // The contenders run inside the work folder, so build trees given relative to the
    // caller's folder are made absolute first.
    for (std::string* folder : {&opts.work, &opts.build, &opts.compare}) {
        if (!folder->empty()) {
            *folder = std::filesystem::absolute(*folder).string();
        }
    }
    for (const char* profile : {"small", "crlf", "wide"}) {
        if (opts.profile == "all" || opts.profile == profile) {
            benchmark_profile(opts, profile);
        }
    }
    return 0;
}
