/* What the run counter needs to know of an A64 instruction word: whether it
 * divides in floating point, whether it loads from memory, and whether it
 * calls or returns (to follow run into its callees and back out). */
#ifndef FERNWICK_A64_DECODE_H
#define FERNWICK_A64_DECODE_H

#include <stdbool.h>
#include <stdint.h>

/* FDIV, scalar (half, single, double) and Advanced SIMD vector (single and
 * double; half precision has an encoding of its own). SVE's FDIV and FDIVR
 * are counted too, though the plug-in is not built for SVE. */
static inline bool a64_is_fdiv(uint32_t w) {
    if ((w & 0xff20fc00u) == 0x1e201800u) /* FDIV <Vd>, <Vn>, <Vm>: ftype 10 is unallocated */
        return ((w >> 22) & 3u) != 2u;
    if ((w & 0xbfa0fc00u) == 0x2e20fc00u) /* FDIV <Vd>.<T>, single or double */
        return true;
    if ((w & 0xbfe0fc00u) == 0x2e403c00u) /* FDIV <Vd>.<T>, half */
        return true;
    if ((w & 0xff3ee000u) == 0x650c8000u) /* SVE FDIV and FDIVR, predicated */
        return true;
    return false;
}

/* Instructions that read memory: every load, load pair, load of SIMD
 * registers or structures, load-exclusive and load-acquire, and the atomic
 * read-modify-writes. Prefetches read nothing into a register and are left
 * out. A load pair counts once, as one instruction. */
static inline bool a64_is_load(uint32_t w) {
    if ((w & 0x0a000000u) != 0x08000000u) /* not in the loads-and-stores group */
        return false;
    if ((w & 0x3b000000u) == 0x18000000u) /* load register (literal); opc 11 is PRFM */
        return (w >> 30) != 3u || ((w >> 26) & 1u);
    if ((w & 0xbf000000u) == 0x0c000000u || (w & 0xbf000000u) == 0x0d000000u) /* SIMD structures */
        return (w >> 22) & 1u;
    if ((w & 0x3f000000u) == 0x08000000u) /* exclusive, acquire/release */
        return (w >> 22) & 1u;
    if ((w & 0x3a000000u) == 0x28000000u) /* pairs, all addressing modes */
        return (w >> 22) & 1u;
    if ((w & 0x3a000000u) == 0x38000000u) { /* single registers, all addressing modes */
        const uint32_t size = w >> 30;
        const uint32_t vector = (w >> 26) & 1u;
        const uint32_t opc = (w >> 22) & 3u;
        if ((w & 0x3b200c00u) == 0x38200000u && !vector) /* atomic memory operations */
            return true;
        if (vector)
            return opc & 1u; /* opc 01 and 11 load, 00 and 10 store */
        if (opc == 0u)
            return false;
        return !(size == 3u && opc == 2u); /* PRFM */
    }
    return false;
}

/* BL, BLR and the pointer-authenticating BLRAA, BLRAAZ, BLRAB, BLRABZ. */
static inline bool a64_is_call(uint32_t w) {
    if ((w & 0xfc000000u) == 0x94000000u)
        return true;
    if ((w & 0xfffffc1fu) == 0xd63f0000u)
        return true;
    if ((w & 0xfefff800u) == 0xd63f0800u) /* BLRAA/BLRAB (Rm), BLRAAZ/BLRABZ (Rm = 31) */
        return true;
    return false;
}

/* RET, RETAA, RETAB. */
static inline bool a64_is_return(uint32_t w) {
    return (w & 0xfffffc1fu) == 0xd65f0000u || w == 0xd65f0bffu || w == 0xd65f0fffu;
}

#endif
