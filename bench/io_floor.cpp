// The I/O floor of a run: reads in.txt and writes to out.txt as many bytes as the
// program's own out.txt holds (the first argument), through the stream library in the
// program's own block sizes, converting nothing. No program that reads and writes
// through it can be faster.

#include "block_sizes.hpp"

#include <cstdio>
#include <cstdlib>

namespace {
char input_block[input_block_size];
char output_block[output_block_size];
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: io_floor OUTPUT_BYTES\n", stderr);
        return 2;
    }
    long long left = std::atoll(argv[1]);
    std::FILE* input = std::fopen("in.txt", "rb");
    std::FILE* output = std::fopen("out.txt", "wb");
    if (input == nullptr || output == nullptr) {
        return 1;
    }
    while (std::fread(input_block, 1, sizeof input_block, input) > 0) {
    }
    while (left > 0) {
        const std::size_t size =
            left < static_cast<long long>(sizeof output_block) ? static_cast<std::size_t>(left) : sizeof output_block;
        if (std::fwrite(output_block, 1, size, output) != size) {
            return 1;
        }
        left -= static_cast<long long>(size);
    }
    std::fclose(input);
    return std::fclose(output) == 0 ? 0 : 1;
}
