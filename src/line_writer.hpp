#pragma once

#include "rectangles_in_grid.hpp"

#include <cstddef>
#include <cstdio>

// Writes counts to a file, one decimal line each, through a block of the caller's that
// goes to the file whenever it fills.
struct line_writer {
    std::FILE* file;
    char* block;
    std::size_t capacity;
    char* position;  // where the next line goes
    bool failed;     // a write has failed: nothing more reaches the file
};

// The longest line: the 39 digits of 2^128 - 1 and the line end.
constexpr std::size_t longest_line = 40;

// capacity must be at least longest_line.
line_writer start_writing(std::FILE* file, char* block, std::size_t capacity);

// Appends the count's decimal digits, without sign or leading zeros, and a line end.
// A failure shows in writer.failed.
void write_line(line_writer& writer, rectangle_count count);

// Writes what is left, closes the file, and tells whether every line reached it.
bool finish_writing(line_writer& writer);
