#pragma once

// The processors this process may use: its affinity and, on Linux, no more than the
// CPU quota of its cgroup, rounded up. What the parallel road sizes its workers by;
// it asks once a run.
int processors_available();

#ifndef _WIN32
// The affinity's count bounded by the CPU quota of the process's cgroup, with every
// file read below root ("" for the real ones, a folder standing for "/" in the tests).
// A file missing, unreadable or malformed sets no bound, and so does a cgroup above
// its mount's root (that of a process outside its cgroup namespace's root).
int processors_within_quota(const char* root, int affinity);
#endif
