#pragma once

#include "decimal_digits.hpp"
#include "processor_features.hpp"
#include "rectangles_in_grid.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

// Writes counts to a file, one decimal line each, through a block of the caller's that
// goes to the file whenever it fills: the one job of getting lines into the file, and
// of telling whether every one got there. Their digits are decimal_digits'.
struct line_writer {
    std::FILE* file;
    char* block;
    char* flush_at;  // the block goes to the file once a line ends here or later
    char* position;  // where the next line goes
    bool failed;     // a write has failed: nothing more reaches the file
    bool eight_at_once;  // write_narrow_lines may write eight lines at once, in AVX2
};

// The line end of the platform's text files. The program writes it itself, in a file
// opened in binary mode, so that no C runtime translates the bytes on their way.
#ifdef _WIN32
inline constexpr char line_end[] = "\r\n";
#else
inline constexpr char line_end[] = "\n";
#endif
constexpr std::size_t line_end_size = sizeof line_end - 1;

// The room a line may need: its digits, with what writing them may store past them,
// and the line end.
constexpr std::size_t longest_line = longest_decimal + 2;

// capacity must be at least longest_line. With no file, the lines stay in the block,
// and one that does not fit fails the writer.
line_writer start_writing(std::FILE* file, char* block, std::size_t capacity);

// Appends the count's decimal digits, without sign or leading zeros, and a line end.
// Returns false once a write to the file has failed (writer.failed).
inline bool write_line(line_writer& writer, rectangle_count count);

// Writes the lines of count counts, as write_line does. False once a write to the file
// has failed.
bool write_lines(line_writer& writer, const rectangle_count* counts, int count);

// The same for counts below 2^32, eight at a time wherever the processor has AVX2.
bool write_narrow_lines(line_writer& writer, const std::uint32_t* counts, int count);

// Writes size bytes of lines made elsewhere, after the lines written so far: straight
// to the file, in one call of the system's, not through the stream, whose unbuffered
// mode is one call a write in one C runtime and may be more in another. With no file
// they stay in the block, as lines do. False once a write to the file has failed.
bool write_bytes(line_writer& writer, const char* bytes, std::size_t size);

// Writes what is left, closes the file, and tells whether every line reached it.
bool finish_writing(line_writer& writer);

#ifdef RECTANGLES_HAS_AVX2_FORMS
// Writes eight counts below 2^32 as lines at out, in AVX2 instructions, which only a
// processor that has them may run; returns the end. Writes nothing past the last line,
// but rewrites the 16 bytes before out as they were: they must be the caller's.
char* write_eight_narrow_lines_avx2(char* out, const std::uint32_t* values);
#endif
// The room that write_eight_narrow_lines_avx2 needs: eight lines of ten digits, and the
// 16 bytes before them.
constexpr std::size_t eight_narrow_lines_room = 8 * (10 + line_end_size);
constexpr std::size_t eight_narrow_lines_headroom = 16;

// The write of a full block to the file: out of line, for write_line.
void write_block(line_writer& writer);

// Inline, since it runs once a case.
inline bool write_line(line_writer& writer, rectangle_count count)
{
    char* out = write_decimal(writer.position, count);
    std::memcpy(out, line_end, line_end_size);
    out += line_end_size;
    writer.position = out;
    if (out >= writer.flush_at) {
        write_block(writer);
        return !writer.failed;
    }
    return true;
}
