#include "processors.hpp"

#ifdef _WIN32
#include <windows.h>

#include <bit>
#include <cstdint>
#else
#include <sched.h>

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#ifdef _WIN32

int processors_available()
{
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
        return 1;
    }
    return std::popcount(static_cast<std::uintptr_t>(process_mask));
}

#else

namespace {

constexpr std::size_t path_size = 4096;  // PATH_MAX: no longer path can be opened

// One buffer for every line that the reader reads, grown by getline to the longest
// (mountinfo's line of an overlay file system can run to many kilobytes); freed once.
struct line_buffer {
    char* bytes;
    std::size_t capacity;
};

// The next line of file, without its line end; false at the end or where a read fails.
bool read_line(std::FILE* file, line_buffer& line)
{
    const ssize_t length = getline(&line.bytes, &line.capacity, file);
    if (length <= 0) {
        return false;
    }
    if (line.bytes[length - 1] == '\n') {
        line.bytes[length - 1] = '\0';
    }
    return true;
}

// The file name in folder, opened for reading; null where it cannot be.
std::FILE* open_in(const char* folder, const char* name)
{
    char path[path_size + 32];
    const int length = std::snprintf(path, sizeof path, "%s/%s", folder, name);
    return length > 0 && length < static_cast<int>(sizeof path) ? std::fopen(path, "r") : nullptr;
}

// Whether name is one of the comma-separated items of list.
bool listed(const char* list, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (const char* item = list; item != nullptr; item = std::strchr(item, ',')) {
        item += *item == ',' ? 1 : 0;
        if (std::strncmp(item, name, length) == 0 && (item[length] == ',' || item[length] == '\0')) {
            return true;
        }
    }
    return false;
}

// The field at cursor, up to the next space, ended in place; cursor moves past it.
char* next_field(char*& cursor)
{
    char* field = cursor;
    char* space = std::strchr(cursor, ' ');
    cursor = space != nullptr ? space + 1 : cursor + std::strlen(cursor);
    if (space != nullptr) {
        *space = '\0';
    }
    return field;
}

bool is_octal(char c)
{
    return c >= '0' && c <= '7';
}

// A path of mountinfo decoded in place: it writes a space, a tab, a line end and a
// backslash as \040, \011, \012 and \134.
char* decode_escapes(char* path)
{
    char* to = path;
    for (const char* from = path; *from != '\0'; ++to) {
        if (from[0] == '\\' && is_octal(from[1]) && is_octal(from[2]) && is_octal(from[3])) {
            *to = static_cast<char>((from[1] - '0') * 64 + (from[2] - '0') * 8 + (from[3] - '0'));
            from += 4;
        } else {
            *to = *from++;
        }
    }
    *to = '\0';
    return path;
}

// A decimal number of at most 18 digits (far more than any quota has), ended by a
// byte that is no digit; text moves past it.
bool read_decimal(const char*& text, std::uint64_t& value)
{
    const char* start = text;
    value = 0;
    while (*text >= '0' && *text <= '9' && text - start < 18) {
        value = value * 10 + static_cast<std::uint64_t>(*text - '0');
        ++text;
    }
    return text != start && !(*text >= '0' && *text <= '9');
}

// The processors that quota microseconds of every period give, rounded up; 0 for none.
std::uint64_t processors_of(std::uint64_t quota, std::uint64_t period)
{
    return quota == 0 || period == 0 ? 0 : (quota + period - 1) / period;
}

// The first line of the file name in folder.
bool read_cgroup_file(const char* folder, const char* name, line_buffer& line)
{
    std::FILE* file = open_in(folder, name);
    if (file == nullptr) {
        return false;
    }
    const bool read = read_line(file, line);
    std::fclose(file);
    return read;
}

bool read_number_file(const char* folder, const char* name, line_buffer& line, std::uint64_t& value)
{
    if (!read_cgroup_file(folder, name, line)) {
        return false;
    }
    const char* text = line.bytes;
    return read_decimal(text, value) && *text == '\0';
}

// cgroup v2: cpu.max holds "quota period", or "max period" where there is no quota.
std::uint64_t quota_v2(const char* folder, line_buffer& line)
{
    if (!read_cgroup_file(folder, "cpu.max", line)) {
        return 0;
    }
    const char* text = line.bytes;
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    if (!read_decimal(text, quota) || *text++ != ' ' || !read_decimal(text, period) || *text != '\0') {
        return 0;
    }
    return processors_of(quota, period);
}

// cgroup v1: cpu.cfs_quota_us holds the quota, -1 where there is none.
std::uint64_t quota_v1(const char* folder, line_buffer& line)
{
    std::uint64_t quota = 0;
    std::uint64_t period = 0;
    if (!read_number_file(folder, "cpu.cfs_quota_us", line, quota) ||
        !read_number_file(folder, "cpu.cfs_period_us", line, period)) {
        return 0;
    }
    return processors_of(quota, period);
}

enum class cgroup_version { v1, v2 };

// The process's cgroup in the hierarchy that holds the cpu controller: in v2 the one
// hierarchy, whose line lists no controllers; in v1 the one whose controllers include cpu.
bool find_cgroup(const char* root, cgroup_version version, line_buffer& line, char* cgroup)
{
    std::FILE* file = open_in(root, "proc/self/cgroup");
    if (file == nullptr) {
        return false;
    }
    bool found = false;
    while (!found && read_line(file, line)) {
        // hierarchy:controllers:path
        char* controllers = std::strchr(line.bytes, ':');
        char* cgroup_path = controllers != nullptr ? std::strchr(controllers + 1, ':') : nullptr;
        if (cgroup_path == nullptr) {
            continue;
        }
        *cgroup_path++ = '\0';
        ++controllers;
        found = version == cgroup_version::v2 ? *controllers == '\0' : listed(controllers, "cpu");
        const std::size_t length = std::strlen(cgroup_path);
        found = found && length < path_size;
        if (found) {
            std::memcpy(cgroup, cgroup_path, length + 1);
        }
    }
    std::fclose(file);
    return found;
}

// Whether path has a step "..": in a cgroup namespace, a process outside its root has a
// cgroup that starts "/..".
bool climbs(const char* path)
{
    for (const char* step = std::strstr(path, "/.."); step != nullptr; step = std::strstr(step + 1, "/..")) {
        if (step[3] == '/' || step[3] == '\0') {
            return true;
        }
    }
    return false;
}

// What follows mount_root in cgroup ("" for the mount root itself), or null where cgroup
// is not inside it. A mount shows a part of its hierarchy only (as in a container
// without a cgroup namespace) where its root is not "/".
const char* below_mount_root(const char* cgroup, const char* mount_root)
{
    const std::size_t length = std::strcmp(mount_root, "/") == 0 ? 0 : std::strlen(mount_root);
    if (std::strncmp(cgroup, mount_root, length) != 0 || (cgroup[length] != '\0' && cgroup[length] != '/')) {
        return nullptr;
    }
    const char* below = std::strcmp(cgroup + length, "/") == 0 ? "" : cgroup + length;
    return climbs(below) ? nullptr : below;
}

// The folder of cgroup, below root, in the first mount of its hierarchy that shows it;
// mount_length is the length of the mount's own folder.
bool find_folder(const char* root, cgroup_version version, const char* cgroup, line_buffer& line, char* folder,
                 int& mount_length)
{
    std::FILE* file = open_in(root, "proc/self/mountinfo");
    if (file == nullptr) {
        return false;
    }
    bool found = false;
    while (!found && read_line(file, line)) {
        // id parent major:minor root mount-point options [optional fields] - type source super-options
        char* separator = std::strstr(line.bytes, " - ");
        if (separator == nullptr) {
            continue;
        }
        *separator = '\0';
        char* after = separator + 3;
        const char* type = next_field(after);
        next_field(after);
        const char* super_options = next_field(after);
        const bool of_hierarchy = version == cgroup_version::v2
                                      ? std::strcmp(type, "cgroup2") == 0
                                      : std::strcmp(type, "cgroup") == 0 && listed(super_options, "cpu");
        char* before = line.bytes;
        for (int field = 0; field < 3; ++field) {
            next_field(before);
        }
        const char* mount_root = decode_escapes(next_field(before));
        const char* mount_point = decode_escapes(next_field(before));
        const char* below = of_hierarchy ? below_mount_root(cgroup, mount_root) : nullptr;
        if (below == nullptr) {
            continue;
        }
        mount_length = std::snprintf(folder, path_size, "%s%s", root, mount_point);
        found = mount_length > 0 && static_cast<std::size_t>(mount_length) + std::strlen(below) < path_size;
        if (found) {
            std::memcpy(folder + mount_length, below, std::strlen(below) + 1);
        }
    }
    std::fclose(file);
    return found;
}

// The smallest quota on the way from the process's cgroup up to its mount's root, in
// processors; 0 for none. A cgroup's processes are held to every ancestor's quota too.
std::uint64_t smallest_quota(const char* root, cgroup_version version, line_buffer& line)
{
    char cgroup[path_size];
    char folder[path_size];
    int mount_length = 0;
    if (!find_cgroup(root, version, line, cgroup) || !find_folder(root, version, cgroup, line, folder, mount_length)) {
        return 0;
    }
    std::uint64_t smallest = 0;
    for (;;) {
        const std::uint64_t quota = version == cgroup_version::v2 ? quota_v2(folder, line) : quota_v1(folder, line);
        if (quota != 0 && (smallest == 0 || quota < smallest)) {
            smallest = quota;
        }
        char* last_step = std::strrchr(folder + mount_length, '/');
        if (last_step == nullptr) {
            return smallest;
        }
        *last_step = '\0';
    }
}

// The processors of the affinity, in a set as large as the kernel's: it refuses a set
// smaller than its own (a cpu_set_t of 1024 on a larger machine).
int affinity_count()
{
    for (std::size_t processors = 1024; processors <= std::size_t{1} << 20; processors *= 2) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (set == nullptr) {
            return 1;
        }
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        const bool got = sched_getaffinity(0, size, set) == 0;
        const bool too_small = !got && errno == EINVAL;
        const int count = got ? CPU_COUNT_S(size, set) : 1;
        CPU_FREE(set);
        if (!too_small) {
            return count > 0 ? count : 1;
        }
    }
    return 1;
}

}  // namespace

int processors_within_quota(const char* root, int affinity)
{
    // The cpu controller sits in one hierarchy only; the other has no quota files and
    // so sets no bound.
    int processors = affinity;
    line_buffer line{nullptr, 0};
    const std::uint64_t quotas[] = {smallest_quota(root, cgroup_version::v1, line),
                                    smallest_quota(root, cgroup_version::v2, line)};
    std::free(line.bytes);
    for (const std::uint64_t quota : quotas) {
        if (quota != 0 && quota < static_cast<std::uint64_t>(processors)) {
            processors = static_cast<int>(quota);
        }
    }
    return processors;
}

int processors_available()
{
    return processors_within_quota("", affinity_count());
}

#endif
