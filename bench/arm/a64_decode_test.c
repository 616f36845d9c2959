/* The run counter's decoder on instruction words as GNU as assembles them
 * for AArch64 (armv8.3-a with fp16, SVE and LSE), and on neighbours that must not match. */
#include <stdio.h>

#include "a64_decode.h"

/* Checks the four predicates of a64_decode.h against a table of instruction words with known
   answers. Each row goes through all four predicates, so a load that also matched as a call would
   show up as well as a load that was missed. Every disagreement is printed and counted, and the
   count decides the exit status. */
struct known {
    uint32_t word;
    const char* text;
    /* Compared with bool results widened to int, so a yes must be exactly 1. */
    int fdiv, load, call, ret;
};

/* Near misses pin down the exclusions: 0x1ea21820 passes the scalar FDIV mask, but its bits 23 and
   22 give 2, so it is refused; prfm (size 3, opc 2) is no load, while ldrsw (size 2, opc 2) is. */
static const struct known kKnown[] = {
    {0x1e621820u, "fdiv d0, d1, d2", 1, 0, 0, 0},
    {0x1e221820u, "fdiv s0, s1, s2", 1, 0, 0, 0},
    {0x1ee21820u, "fdiv h0, h1, h2", 1, 0, 0, 0},
    {0x1ea21820u, "(fdiv with the unallocated ftype 10)", 0, 0, 0, 0},
    {0x6e22fc20u, "fdiv v0.4s, v1.4s, v2.4s", 1, 0, 0, 0},
    {0x6e62fc20u, "fdiv v0.2d, v1.2d, v2.2d", 1, 0, 0, 0},
    {0x2e22fc20u, "fdiv v0.2s, v1.2s, v2.2s", 1, 0, 0, 0},
    {0x6e423c20u, "fdiv v0.8h, v1.8h, v2.8h", 1, 0, 0, 0},
    {0x65cd8020u, "fdiv z0.d, p0/m, z0.d, z1.d", 1, 0, 0, 0},
    {0x658c8020u, "fdivr z0.s, p0/m, z0.s, z1.s", 1, 0, 0, 0},
    {0x1e620820u, "fmul d0, d1, d2", 0, 0, 0, 0},
    {0x1e61c020u, "fsqrt d0, d1", 0, 0, 0, 0},
    {0x6e22dc20u, "fmul v0.4s, v1.4s, v2.4s", 0, 0, 0, 0},
    {0x1f420c20u, "fmadd d0, d1, d2, d3", 0, 0, 0, 0},
    {0xf9400020u, "ldr x0, [x1]", 0, 1, 0, 0},
    {0x6d4107e0u, "ldp d0, d1, [sp, #16]", 0, 1, 0, 0},
    {0xa9bf7bfdu, "stp x29, x30, [sp, #-16]!", 0, 0, 0, 0},
    {0xf9000020u, "str x0, [x1]", 0, 0, 0, 0},
    {0xb9800420u, "ldrsw x0, [x1, #4]", 0, 1, 0, 0},
    {0x4c407800u, "ld1 {v0.4s}, [x0]", 0, 1, 0, 0},
    {0x4c007800u, "st1 {v0.4s}, [x0]", 0, 0, 0, 0},
    {0x4d40c800u, "ld1r {v0.4s}, [x0]", 0, 1, 0, 0},
    {0xf9800000u, "prfm pldl1keep, [x0]", 0, 0, 0, 0},
    {0x3dc00020u, "ldr q0, [x1]", 0, 1, 0, 0},
    {0x3d800020u, "str q0, [x1]", 0, 0, 0, 0},
    {0xfc5f8020u, "ldur d0, [x1, #-8]", 0, 1, 0, 0},
    {0xfc617820u, "ldr d0, [x1, x1, lsl #3]", 0, 1, 0, 0},
    {0x58000000u, "ldr x0, <literal>", 0, 1, 0, 0},
    {0xc85f7c20u, "ldxr x0, [x1]", 0, 1, 0, 0},
    {0xc8027c20u, "stxr w2, x0, [x1]", 0, 0, 0, 0},
    {0xc8dffc20u, "ldar x0, [x1]", 0, 1, 0, 0},
    {0xf8200020u, "ldadd x0, x0, [x1]", 0, 1, 0, 0},
    {0x94000000u, "bl .", 0, 0, 1, 0},
    {0xd63f0060u, "blr x3", 0, 0, 1, 0},
    {0xd63f087fu, "blraaz x3", 0, 0, 1, 0},
    {0xd65f03c0u, "ret", 0, 0, 0, 1},
    {0xd65f0020u, "ret x1", 0, 0, 0, 1},
    {0xd65f0bffu, "retaa", 0, 0, 0, 1},
    {0xd61f0220u, "br x17", 0, 0, 0, 0},
    {0x14000000u, "b .", 0, 0, 0, 0},
    {0xd503201fu, "nop", 0, 0, 0, 0},
};

int main(void) {
    int failures = 0;
    for (size_t i = 0; i < sizeof kKnown / sizeof kKnown[0]; ++i) {
        const struct known* k = &kKnown[i];
        /* got, want and kWhat share the index j, so their order must stay the same. */
        const int got[4] = {a64_is_fdiv(k->word), a64_is_load(k->word), a64_is_call(k->word), a64_is_return(k->word)};
        const int want[4] = {k->fdiv, k->load, k->call, k->ret};
        static const char* const kWhat[4] = {"fdiv", "load", "call", "return"};
        /* Goes on after a mismatch: one word can add up to four failures. */
        for (int j = 0; j < 4; ++j) {
            if (got[j] != want[j]) {
                printf("0x%08x %s: %s is %d, expected %d\n", (unsigned)k->word, k->text, kWhat[j], got[j], want[j]);
                ++failures;
            }
        }
    }
    printf("%d mismatches\n", failures);
    /* Reduced to 0 or 1, as an exit status keeps only the low eight bits on POSIX and 256 failures
       would read as success. */
    return failures != 0;
}
