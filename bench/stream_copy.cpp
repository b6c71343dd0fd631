// A second floor for the benchmark: in.txt copied to copy.txt through the stream
// library in 64 KiB blocks, as the program moves its bytes, with no conversion.

#include <cstdio>

namespace {
char block[64 * 1024];
}

int main()
{
    std::FILE* input = std::fopen("in.txt", "r");
    std::FILE* output = std::fopen("copy.txt", "w");
    if (input == nullptr || output == nullptr) {
        return 1;
    }
    std::size_t got = 0;
    while ((got = std::fread(block, 1, sizeof block, input)) > 0) {
        if (std::fwrite(block, 1, got, output) != got) {
            return 1;
        }
    }
    std::fclose(input);
    return std::fclose(output) == 0 ? 0 : 1;
}
