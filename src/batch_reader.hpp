#pragma once

#include "number_reader.hpp"
#include "processor_features.hpp"

#include <cstddef>
#include <cstdint>

// Reads many pairs at once where the block holds them plainly: short numbers, each with
// an optional "-", and white space, not near either end of the block.
// In two stages: the tokens of a chunk of bytes are found from its bitmaps of digits,
// signs and other bytes, with no chain from one token's digits to the next token's
// position; then they are converted, several at once. The batch stops before the first
// token that is not plain (after a "+" or another byte, a longer number) or that the end
// of the block may cut: read_pair takes those pairs the general way, so the batch never
// refuses a token, and it never takes more pairs than it is asked for.

// The most pairs one batch reads.
constexpr int batch_pair_count = 32;

// Room for the values of a batch: two a pair, and seven more that the AVX2 form may
// write past them, converting eight at a time.
constexpr std::size_t batch_dimensions_size = 2 * batch_pair_count + 7;

// Reads up to wanted pairs (at most batch_pair_count) into dimensions, n then m for each
// pair, and moves reader.position past them. Returns how many it read, 0 when the next
// pairs are not plain or too near an end of the block.
using pair_batch_reader = int (*)(number_reader& reader, std::int32_t* dimensions, int wanted);

// Why read_numbers stopped before its limit.
enum class numbers_end : std::uint8_t {
    limit,    // it read as many as it was asked for
    input,    // the input ended, between two numbers
    refused,  // the next token is not a number, or reading the input failed
};

struct numbers_read {
    std::size_t count;
    numbers_end end;
};

// Reads the next numbers into values, up to limit of them: in batches where the pairs
// are plain, else pair by pair, else number by number, so that the numbers may stop
// after either of a pair. values must have room for limit + batch_dimensions_size.
// The loop of cases of both roads: the count-and-write step takes the pairs after it.
numbers_read read_numbers(number_reader& reader, pair_batch_reader read_pair_batch, std::int32_t* values,
                          std::size_t limit);

// The form this processor runs, chosen once at start: where the compiler targets x86
// and the processor has AVX2, BMI and POPCNT (since 2013 and 2015, Intel's and AMD's),
// the one in their instructions (on a 32-bit target, short batches only); elsewhere
// one that reads no pair, so that every pair is read one by one.
pair_batch_reader choose_pair_batch_reader();
// The portable form, which reads no pair. Declared for the fuzzer, which runs every form
// this processor has.
int read_no_pair_batch(number_reader& reader, std::int32_t* dimensions, int wanted);
#ifdef RECTANGLES_HAS_AVX2_FORMS
// The AVX2 form: a short batch, or where that takes no pair, a long one.
int read_pair_batch_avx2(number_reader& reader, std::int32_t* dimensions, int wanted);
// Numbers of up to three digits, eight converted at once.
int read_short_pair_batch_avx2(number_reader& reader, std::int32_t* dimensions, int wanted);
// Numbers of up to ten digits, one converted at a time.
int read_long_pair_batch_avx2(number_reader& reader, std::int32_t* dimensions, int wanted);
#endif

// The stages, for the tests: each AVX2 kernel must agree with its portable form, which
// is only that: the reference.

// The bytes that one classification takes, and the bitmaps it gives: bit i for byte i.
constexpr std::size_t chunk_size = 32;
struct chunk_classes {
    std::uint32_t digits;
    std::uint32_t minus;
    std::uint32_t others;  // neither these nor the white space of the C locale
};
chunk_classes classify_chunk_portable(const char* chunk);

// The value of the token whose last digit is at end, if it has at most ten digits and
// is in range: the digits run back from end to the first byte that is not one, and a
// "-" just before them makes it negative. Reads up to 11 bytes before end.
bool convert_token_portable(const char* end, std::int32_t& value);

#ifdef RECTANGLES_HAS_AVX2_FORMS
chunk_classes classify_chunk_avx2(const char* chunk);

// The values of count tokens, from windows of four bytes each, one after another, that
// end at each token's last digit: a token of up to three digits and the byte before
// it. Returns how many it converted before the first window whose bytes are all digits:
// count when there is none. Converts eight at a time: windows and values must have room
// for count rounded up to a multiple of eight.
int convert_windows_avx2(const char* windows, int count, std::int32_t* values);

// As convert_token_portable, from the 16 bytes that end at end.
bool convert_long_window_avx2(const char* end, std::int32_t& value);
#endif
