#pragma once

// The program's forms in AVX2 instructions are compiled where the compiler targets x86
// and takes target attributes (GCC and clang), with no flag for the whole build, and
// run only where the processor has the instructions: every one of them (the reader's
// batches, a batch's counts, the writer's eight lines and wide digits) asks the same
// question, here.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define RECTANGLES_HAS_AVX2_FORMS 1

// Whether this processor has AVX2, BMI and POPCNT, and the system saves their
// registers, as the compiler's runtime finds out once.
inline bool processor_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}
#endif
