#include "line_writer.hpp"

#include <array>
#include <cstddef>
#include <cstdio>

#ifdef RECTANGLES_HAS_AVX2_FORMS
#include <immintrin.h>
#endif

void write_block(line_writer& writer)
{
    const auto size = static_cast<std::size_t>(writer.position - writer.block);
    if (!writer.failed && std::fwrite(writer.block, 1, size, writer.file) != size) {
        writer.failed = true;
    }
    writer.position = writer.block;
}

line_writer start_writing(std::FILE* file, char* block, std::size_t capacity)
{
    bool eight_at_once = false;
#ifdef RECTANGLES_HAS_AVX2_FORMS
    eight_at_once = processor_has_avx2() && capacity >= longest_line + eight_narrow_lines_room;
#endif
    return {file, block, block + (capacity - longest_line) + 1, block, false, eight_at_once};
}

#ifdef RECTANGLES_HAS_AVX2_FORMS
namespace {

// Eight lines at once, the block going to the file first if it may lack the room, and
// after them if full. False once a write has failed.
bool write_eight_narrow_lines(line_writer& writer, const std::uint32_t* values)
{
    // Before the next line the block has room for a longest line; for eight more it may
    // need to go to the file first.
    if (writer.position > writer.flush_at + (longest_line - 1) - eight_narrow_lines_room) {
        write_block(writer);
    }
    writer.position = write_eight_narrow_lines_avx2(writer.position, values);
    if (writer.position >= writer.flush_at) {
        write_block(writer);
    }
    return !writer.failed;
}

}  // namespace
#endif

bool write_lines(line_writer& writer, const rectangle_count* counts, int count)
{
    int first = 0;
#ifdef RECTANGLES_HAS_AVX2_FORMS
    for (; writer.eight_at_once && first + 8 <= count; first += 8) {
        std::uint32_t values[8];
        std::uint64_t upper_words = 0;
        for (int i = 0; i < 8; ++i) {
            const rectangle_count& line_count = counts[first + i];
            values[i] = static_cast<std::uint32_t>(line_count.low);
            upper_words |= line_count.high | line_count.low >> 32;
        }
        if (upper_words != 0) {
            break;
        }
        if (!write_eight_narrow_lines(writer, values)) {
            return false;
        }
    }
#endif
    for (; first < count; ++first) {
        if (!write_line(writer, counts[first])) {
            return false;
        }
    }
    return true;
}

bool write_narrow_lines(line_writer& writer, const std::uint32_t* counts, int count)
{
    int first = 0;
#ifdef RECTANGLES_HAS_AVX2_FORMS
    for (; writer.eight_at_once && first + 8 <= count; first += 8) {
        if (!write_eight_narrow_lines(writer, counts + first)) {
            return false;
        }
    }
#endif
    for (; first < count; ++first) {
        if (!write_line(writer, {0, counts[first]})) {
            return false;
        }
    }
    return true;
}

bool finish_writing(line_writer& writer)
{
    // A write error can surface late: the stream library buffers what fwrite is given,
    // and the file system may refuse it only when the last buffer is flushed inside
    // fclose (a full disk, an exceeded quota, a network file system). So the run counts
    // as written only if no fwrite fell short, the stream's error flag was never set,
    // and fclose itself succeeded; the file is closed in every case.
    write_block(writer);
    const bool written = !writer.failed && std::ferror(writer.file) == 0;
    const bool closed = std::fclose(writer.file) == 0;
    writer.failed = !(written && closed);
    return !writer.failed;
}

#ifdef RECTANGLES_HAS_AVX2_FORMS

namespace {

// The pshufb controls and line ends of write_eight_narrow_lines_avx2, for each count of
// leading zeros, lz, among a line's ten digits: its digits are two bytes of a "high"
// register (the two above the last eight) and eight of a "low" one, at a place that
// depends on the line's lane.
struct eight_lines_tables {
    std::array<std::array<std::array<std::int8_t, 16>, 10>, 2> from_low;   // [lane % 2][lz]
    std::array<std::array<std::array<std::int8_t, 16>, 10>, 4> from_high;  // [lane % 4][lz]
    std::array<std::array<char, 16>, 10> line_ends;                        // [lz]
};

constexpr eight_lines_tables eight_lines = [] {
    eight_lines_tables tables{};
    for (std::size_t lz = 0; lz < 10; ++lz) {
        const std::size_t length = 10 - lz;
        for (std::size_t k = 0; k < 16; ++k) {
            const std::size_t digit = k + lz;  // of the ten, the one that byte k of the line takes
            const bool taken = k < length;
            for (std::size_t lane = 0; lane < 2; ++lane) {
                tables.from_low[lane][lz][k] =
                    static_cast<std::int8_t>(taken && digit >= 2 ? 8 * lane + (digit - 2) : 0x80);
            }
            for (std::size_t lane = 0; lane < 4; ++lane) {
                tables.from_high[lane][lz][k] = static_cast<std::int8_t>(taken && digit < 2 ? 4 * lane + digit : 0x80);
            }
            tables.line_ends[lz][k] = k >= length && k - length < line_end_size ? line_end[k - length] : '\0';
        }
    }
    return tables;
}();

// Each 16-bit number below 100 as its two digits' values, the tens in the low byte.
__attribute__((target("avx2"))) inline __m256i two_digits(__m256i below_100)
{
    const __m256i tens = _mm256_mulhi_epu16(below_100, _mm256_set1_epi16(6554));
    const __m256i ones = _mm256_sub_epi16(below_100, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    return _mm256_or_si256(tens, _mm256_slli_epi16(ones, 8));
}

}  // namespace

__attribute__((target("avx2"))) char* write_eight_narrow_lines_avx2(char* out, const std::uint32_t* values)
{
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    // value / 10^8 as value * 2882303762 / 2^58: 2882303762 = ceil(2^58 / 10^8) exceeds
    // it by 48288256 / 10^8, which adds less than 2^32 * 48288256 / (10^8 * 2^58) <
    // 10^-8 to the quotient, too little to reach the next integer. pmuludq takes the
    // even lanes; the odd ones are shifted down to be taken.
    const __m256i by_ten_to_the_8 = _mm256_set1_epi64x(2'882'303'762);
    const __m256i even_upper = _mm256_srli_epi64(_mm256_mul_epu32(v, by_ten_to_the_8), 58);
    const __m256i odd_upper = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), by_ten_to_the_8), 58);
    const __m256i upper = _mm256_or_si256(even_upper, _mm256_slli_epi64(odd_upper, 32));
    const __m256i lower = _mm256_sub_epi32(v, _mm256_mullo_epi32(upper, _mm256_set1_epi32(100'000'000)));
    // lower / 10^4, as divide_by_ten_to_the_4 does it.
    const __m256i by_ten_to_the_4 = _mm256_set1_epi64x(109'951'163);
    const __m256i even_four = _mm256_srli_epi64(_mm256_mul_epu32(lower, by_ten_to_the_4), 40);
    const __m256i odd_four = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(lower, 32), by_ten_to_the_4), 40);
    const __m256i first_four = _mm256_or_si256(even_four, _mm256_slli_epi64(odd_four, 32));
    const __m256i last_four = _mm256_sub_epi32(lower, _mm256_mullo_epi32(first_four, _mm256_set1_epi32(10'000)));
    // Each lane: first four in its low 16 bits, last four in its high. Then each of those
    // (below 10^4) as two of 100 (x * 5243 >> 19), and each of those (below 100) as two
    // digits (x * 6554 >> 16): exact in these ranges.
    const __m256i fours = _mm256_or_si256(first_four, _mm256_slli_epi32(last_four, 16));
    const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(fours, _mm256_set1_epi16(5243)), 3);
    const __m256i ones_of_hundreds = _mm256_sub_epi16(fours, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
    const __m256i first_two = two_digits(hundreds);
    const __m256i last_two = two_digits(ones_of_hundreds);
    const __m256i zeros = _mm256_set1_epi8('0');
    // Eight digits a line, lines 0, 1 | 4, 5 in one register and 2, 3 | 6, 7 in the other.
    const __m256i low_01 = _mm256_add_epi8(_mm256_unpacklo_epi16(first_two, last_two), zeros);
    const __m256i low_23 = _mm256_add_epi8(_mm256_unpackhi_epi16(first_two, last_two), zeros);
    // The two above them: bytes 4i and 4i + 1 of each half for its line i.
    const __m256i high = _mm256_add_epi8(two_digits(upper), zeros);
    const __m128i lows[4] = {_mm256_castsi256_si128(low_01), _mm256_castsi256_si128(low_23),
                             _mm256_extracti128_si256(low_01, 1), _mm256_extracti128_si256(low_23, 1)};
    const __m128i highs[2] = {_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)};
    for (std::size_t line = 0; line < 8; ++line) {
        const std::size_t lz = 10 - decimal_length(values[line]);
        const __m128i from_low = _mm_shuffle_epi8(
            lows[line / 4 * 2 + line % 4 / 2],
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight_lines.from_low[line % 2][lz].data())));
        const __m128i from_high = _mm_shuffle_epi8(
            highs[line / 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight_lines.from_high[line % 4][lz].data())));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight_lines.line_ends[lz].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_or_si128(from_low, from_high), ends));
        out += 10 - lz + line_end_size;
    }
    return out;
}

#endif
