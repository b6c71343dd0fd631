#include "line_writer.hpp"

#include "direct_write.hpp"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>

// Straight to the file, in one call of the system's, past the stream's buffer: the
// stream library takes an interrupted write for a failed one, where write_directly
// makes it again, as the parallel road's writes are made, and it wrote a block in two
// calls, the first of its buffer's size.
void write_block(line_writer& writer)
{
    const auto size = static_cast<std::size_t>(writer.position - writer.block);
    if (!writer.failed && (writer.file == nullptr || !write_directly(writer.file, writer.block, size))) {
        writer.failed = true;
    }
    writer.position = writer.block;
}

bool write_bytes(line_writer& writer, const char* bytes, std::size_t size)
{
    if (writer.file == nullptr) {
        // Kept in the block, as lines are, if they fit.
        // As for lines, which fail once one ends at flush_at.
        const bool fits = !writer.failed && size < static_cast<std::size_t>(writer.flush_at - writer.position);
        if (fits) {
            std::memcpy(writer.position, bytes, size);
            writer.position += size;
        }
        writer.failed = !fits;
        return fits;
    }
    // The lines before them first. The stream holds none of its own: every block goes
    // past it.
    write_block(writer);
    if (!writer.failed && !write_directly(writer.file, bytes, size)) {
        writer.failed = true;
    }
    return !writer.failed;
}

line_writer start_writing(std::FILE* file, char* block, std::size_t capacity)
{
    bool eight_at_once = false;
#ifdef RECTANGLES_HAS_AVX2_FORMS
    eight_at_once =
        processor_has_avx2() && capacity >= eight_narrow_lines_headroom + longest_line + eight_narrow_lines_room;
#endif
    // Eight lines at once rewrite the 16 bytes before them: the lines start past as many.
    if (eight_at_once) {
        block += eight_narrow_lines_headroom;
        capacity -= eight_narrow_lines_headroom;
    }
    return {file, block, block + (capacity - longest_line) + 1, block, false, eight_at_once};
}

bool write_lines(line_writer& writer, const rectangle_count* counts, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!write_line(writer, counts[i])) {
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
        // Before the next line the block has room for a longest line; for eight more it
        // may need to go to the file first.
        if (writer.position > writer.flush_at + (longest_line - 1) - eight_narrow_lines_room) {
            write_block(writer);
        }
        writer.position = write_eight_narrow_lines_avx2(writer.position, counts + first);
        if (writer.position >= writer.flush_at) {
            write_block(writer);
        }
        if (writer.failed) {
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
    // A write error can surface late: the file system may refuse what it was given
    // only when the file is closed (a full disk, an exceeded quota, a network file
    // system). So the run counts as written only if no write fell short, the stream's
    // error flag was never set, and fclose itself succeeded; the file is closed in every
    // case.
    write_block(writer);
    const bool written = !writer.failed && std::ferror(writer.file) == 0;
    const bool closed = std::fclose(writer.file) == 0;
    writer.failed = !(written && closed);
    return !writer.failed;
}

#ifdef RECTANGLES_HAS_AVX2_FORMS

namespace {

// The pshufb controls and line end of write_eight_narrow_lines_avx2, which make each
// line's 16 bytes end with its ten digits, leading zeros kept, and the line end: its
// digits are two bytes of a "high" register (the two above the last eight) and eight
// of a "low" one, at a place that depends on the line's lane.
struct eight_lines_tables {
    std::array<std::array<std::int8_t, 16>, 2> from_low;   // [lane % 2]
    std::array<std::array<std::int8_t, 16>, 4> from_high;  // [lane % 4]
    std::array<char, 16> line_end;
};

constexpr eight_lines_tables eight_lines = [] {
    eight_lines_tables tables{};
    constexpr std::size_t first_digit = 16 - line_end_size - 10;
    for (std::size_t k = 0; k < 16; ++k) {
        const bool taken = k >= first_digit && k < first_digit + 10;
        const std::size_t digit = k - first_digit;  // of the ten, the one that byte k takes
        for (std::size_t lane = 0; lane < 2; ++lane) {
            tables.from_low[lane][k] = static_cast<std::int8_t>(taken && digit >= 2 ? 8 * lane + (digit - 2) : 0x80);
        }
        for (std::size_t lane = 0; lane < 4; ++lane) {
            tables.from_high[lane][k] = static_cast<std::int8_t>(taken && digit < 2 ? 4 * lane + digit : 0x80);
        }
        tables.line_end[k] = k >= 16 - line_end_size ? line_end[k - (16 - line_end_size)] : '\0';
    }
    return tables;
}();

__attribute__((target("avx2"))) inline __m128i control(const std::array<std::int8_t, 16>& bytes)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
}

// Where each of eight lines ends, from where the first starts: the sum of the lines'
// sizes up to it, each its count's digits and the line end. A count of 32 bits has one
// digit and one more for each power of ten from 10 to 10^9 that it reaches; unsigned
// lanes are compared as signed ones once their top bits are flipped.
__attribute__((target("avx2"))) inline __m256i line_ends(__m256i values)
{
    const __m256i top_bit = _mm256_set1_epi32(INT32_MIN);
    const __m256i flipped = _mm256_xor_si256(values, top_bit);
    __m256i sizes = _mm256_set1_epi32(1 + static_cast<int>(line_end_size));
    std::uint32_t power = 10;
    for (int digits = 2; digits <= 10; ++digits, power *= 10) {
        const __m256i below = _mm256_xor_si256(_mm256_set1_epi32(static_cast<int>(power - 1)), top_bit);
        sizes = _mm256_sub_epi32(sizes, _mm256_cmpgt_epi32(flipped, below));  // a mask of -1 adds one
    }
    // Sums within each half, then the first half's total added to the second's.
    sizes = _mm256_add_epi32(sizes, _mm256_slli_si256(sizes, 4));
    sizes = _mm256_add_epi32(sizes, _mm256_slli_si256(sizes, 8));
    const __m256i first_total = _mm256_permute2x128_si256(_mm256_shuffle_epi32(sizes, 0xFF), sizes, 0x08);
    return _mm256_add_epi32(sizes, first_total);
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
    const __m128i end_of_line = _mm_loadu_si128(reinterpret_cast<const __m128i*>(eight_lines.line_end.data()));
    // Each line's 16 bytes are stored to end where the line ends, the last line first:
    // the leading zeros and what lies before them fall where the line before goes, and
    // its store, which comes after, replaces them. The first line's fall on the 16
    // bytes before out, which are put back last.
    std::int32_t ends[8];  // each line's end, from out
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(ends), line_ends(v));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out - 16));
    for (std::size_t line = 8; line-- > 0;) {
        const __m128i from_low = _mm_shuffle_epi8(lows[line / 4 * 2 + line % 4 / 2], control(eight_lines.from_low[line % 2]));
        const __m128i from_high = _mm_shuffle_epi8(highs[line / 4], control(eight_lines.from_high[line % 4]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + (ends[line] - 16)),
                         _mm_or_si128(_mm_or_si128(from_low, from_high), end_of_line));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out - 16), before);
    out += ends[7];
    return out;
}

#endif
