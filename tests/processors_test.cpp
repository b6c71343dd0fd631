// The processors a run may use. On Linux: the affinity, bounded by the CPU quota of
// the process's cgroup, read from fixture trees under cgroups/ that each stand for "/".

#include "processors.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <bit>
#else
#include <sched.h>

#include <string>
#endif

namespace {

#ifndef _WIN32

struct quota_case {
    const char* fixture;  // a folder of cgroups/
    int affinity;
    int processors;
};

constexpr quota_case quota_cases[] = {
    {"v2_no_quota", 8, 8},          // cpu.max "max 100000"
    {"v2_one_and_a_half", 8, 2},    // "150000 100000": rounded up
    {"v2_one_and_a_half", 1, 1},    // the affinity below the quota
    {"v2_nested", 8, 3},            // none in the process's cgroup, 2.5 in its parent, 4 above
    {"v2_nested", 2, 2},
    {"v2_in_container", 8, 2},      // the cgroup is the mount's root
    {"v1_one_and_a_half", 8, 2},    // cpu.cfs_quota_us 150000, cpu.cfs_period_us 100000
    {"v1_in_container", 8, 3},      // 2.5 in a child of the container's cgroup, 4 in the container's,
                                    // whose mount shows only the container's part of the hierarchy
    {"no_such_folder", 8, 8},       // no cgroup files at all
    {"v2_malformed", 8, 8},         // cpu.max "150000"
    {"v1_malformed", 8, 8},         // a period of 0
    {"v2_after_a_long_overlay_line", 8, 2},  // 90 image layers: a mountinfo line of 5139 bytes first
    {"v2_line_of_4095_bytes", 8, 2},         // the cgroup2 line itself 4095 bytes and its line end
    {"v2_without_line_ends", 8, 2},          // no file ends its last line
    {"v2_malformed_lines", 8, 2},            // lines of neither file's form before the ones that are
    {"v2_outside_the_first_mount", 8, 3},    // /docker/3f9ab is not in a mount of /docker/3f9a
    {"v2_no_mountinfo", 8, 8},
    {"v2_above_the_namespace_root", 8, 8},   // /../x: not the mount root's quota, nor any
    {"v2_dots_in_a_name", 8, 2},             // /app.slice/..app.service climbs nowhere
    {"v2_escaped_names", 8, 2},              // \040, \011 and \134 in the mount's root and mount point
};

TEST(processors_within_quota, gives_the_affinity_bounded_by_the_quota_rounded_up)
{
    for (const quota_case& c : quota_cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " with an affinity of " << c.affinity);
        const std::string root = std::string(RECTANGLES_CGROUP_FIXTURES) + "/" + c.fixture;
        EXPECT_EQ(processors_within_quota(root.c_str(), c.affinity), c.processors);
    }
}

#endif

// The count is the affinity's, whatever the machine's processors: held to one
// processor, then to two where there are two (no more than a quota below two, on Linux).
TEST(processors_available, follows_the_affinity)
{
#ifdef _WIN32
    const HANDLE process = GetCurrentProcess();
    DWORD_PTR before = 0;
    DWORD_PTR system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(process, &before, &system));
    DWORD_PTR held = 0;
    for (DWORD_PTR processor = 1; processor != 0 && std::popcount(held) < 2; processor <<= 1) {
        if ((before & processor) != 0) {
            held |= processor;
            EXPECT_TRUE(SetProcessAffinityMask(process, held));
            EXPECT_EQ(processors_available(), std::popcount(held));
        }
    }
    SetProcessAffinityMask(process, before);
#else
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    cpu_set_t held;
    CPU_ZERO(&held);
    for (std::size_t processor = 0; processor < CPU_SETSIZE && CPU_COUNT(&held) < 2; ++processor) {
        if (CPU_ISSET(processor, &before)) {
            CPU_SET(processor, &held);
            EXPECT_EQ(sched_setaffinity(0, sizeof held, &held), 0);
            EXPECT_EQ(processors_available(), processors_within_quota("", CPU_COUNT(&held)));
        }
    }
    sched_setaffinity(0, sizeof before, &before);
#endif
}

}  // namespace
