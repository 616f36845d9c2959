#pragma once

// Pedalboard systems often run a C library as old as glibc 2.17. A library
// linked against a newer glibc asks for the newest version of each symbol:
// exp and pow at GLIBC_2.29 and expf at GLIBC_2.27, where glibc dropped their
// SVID error handling. An older system cannot resolve those versions and
// refuses to load the library. The versions every glibc on x86-64 (2.2.5) and
// on 64-bit Arm (2.17, its first) still provides compute the same core
// function and differ only in what they do with errno and the old matherr
// hook on overflow, underflow and domain errors, none of which the plug-in
// reads; the whole plug-in's output is bit for bit the same with either.
//
// The build hands this header to every file of the library (-include), so
// that each reference is bound to the old version at assembly time. Other
// C library symbols the library uses need nothing newer than 2.17 already; a
// function newly called that glibc has also versioned anew (log, exp2, powf,
// logf and others) makes tests/check_library.sh fail until it is bound here.

#include <features.h>

#if defined(__GLIBC__)
#if defined(__x86_64__)
__asm__(".symver exp, exp@GLIBC_2.2.5");
__asm__(".symver expf, expf@GLIBC_2.2.5");
__asm__(".symver pow, pow@GLIBC_2.2.5");
#elif defined(__aarch64__)
__asm__(".symver exp, exp@GLIBC_2.17");
__asm__(".symver expf, expf@GLIBC_2.17");
__asm__(".symver pow, pow@GLIBC_2.17");
#endif
#endif
