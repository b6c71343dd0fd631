#pragma once

#include <cstddef>

// The sizes of the blocks in which in.txt is read and out.txt written: half the calls
// into the C library of 64 KiB blocks, for 192 KiB more of static memory, and a little
// faster. The benchmark's I/O floor reads and writes in the same blocks.
constexpr std::size_t input_block_size = 128 * 1024;
constexpr std::size_t output_block_size = 128 * 1024;
