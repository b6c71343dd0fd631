// The baseline: the loop a user would write first, with the stream library's formatted
// input and output. Counts are the 32-bit ones (wrapping, without undefined behaviour),
// which are exact for the benchmark's small profile.

#include <cstdint>
#include <cstdio>

int main()
{
    std::FILE* input = std::fopen("in.txt", "r");
    if (input == nullptr) {
        return std::printf("Open in.txt ERROR");
    }
    std::FILE* output = std::fopen("out.txt", "w");
    if (output == nullptr) {
        return std::printf("Open out.txt ERROR");
    }
    int count = 0;
    if (std::fscanf(input, "%d", &count) != 1) {
        count = 0;
    }
    for (int i = 0; i < count; ++i) {
        int n = 0;
        int m = 0;
        if (std::fscanf(input, "%d %d", &n, &m) != 2) {
            break;
        }
        const auto triangular = [](int k) {
            const auto u = static_cast<std::uint32_t>(k);
            return static_cast<std::uint32_t>((u + 1) * u / 2);
        };
        std::fprintf(output, "%d\n", static_cast<std::int32_t>(triangular(n) * triangular(m)));
    }
    std::fclose(input);
    return std::fclose(output);
}
