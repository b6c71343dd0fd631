#pragma once

#include <cstddef>

// The sizes of the blocks in which in.txt is read and out.txt written: half the calls
// into the C library of 64 KiB blocks, for 192 KiB more of static memory. In turn with
// 64 KiB, 10^7 cases took 1.00 times the time on small, 0.98 on crlf and 0.95 on wide.
// The benchmark's I/O floor reads and writes in the same blocks.
constexpr std::size_t input_block_size = 128 * 1024;
constexpr std::size_t output_block_size = 128 * 1024;
