#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Reads the decimal integers of a file in sequence, through a block of the caller's.
// A number is what the conversion "%d" takes: C-locale white space skipped, an optional
// "+" or "-", one or more decimal digits, ending at the first byte that is not a digit,
// which stays unread. Only values in the 32-bit signed range are numbers: anything else
// is never wrapped or clamped but refused.
struct number_reader {
    std::FILE* file;
    char* block;             // capacity bytes of data, then one for the sentinel
    std::size_t capacity;
    const char* position;    // next unread byte
    const char* end;         // end of the data in the block; *end is always '\0'
    std::uint64_t consumed_before_block;  // bytes of the file before the block's data
    bool no_more_blocks;     // the file has ended, or reading it failed
    bool read_failed;
};

// block must hold capacity + 1 bytes; capacity must be at least 1.
number_reader start_reading(std::FILE* file, char* block, std::size_t capacity);

// Reads the next number into value. Returns false when there is none: the input ends,
// the next token is not a number, the number is out of range, or reading fails. After
// a false return the reader is not to be used again.
bool read_number(number_reader& reader, std::int32_t& value);

// How many bytes of the file the numbers read so far have taken.
std::uint64_t bytes_consumed(const number_reader& reader);
