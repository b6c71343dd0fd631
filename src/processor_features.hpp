#pragma once

// The program's forms in AVX2 instructions are compiled where the compiler targets x86
// and takes target attributes (GCC and clang), with no flag for the whole build, and
// run only where the processor has the instructions: every one of them (the reader's
// batches, a batch's counts, the writer's eight lines and wide digits) asks the same
// question, here.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define RECTANGLES_HAS_AVX2_FORMS 1

#include <bit>
// Their loads, lanes and byte shuffles are written for x86's byte order, little-endian,
// alone. Every other processor, the big-endian s390x among them, runs the portable
// forms beside them, which go byte by byte or by arithmetic and are right in either.
static_assert(std::endian::native == std::endian::little, "the AVX2 forms are little-endian only");

// Whether this processor has AVX2, BMI and POPCNT, and the system saves their
// registers, as the compiler's runtime finds out once.
inline bool processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}
#endif
