// Compiled by check_hardening.sh with the plug-in library's own options, and
// linked as a shared object, for the protections that the library's code
// gives the compiler no occasion to show: a copy into an object of known size
// by a length known only at run time (a fortified call), and a frame whose
// size is known only at run time (probes of the stack's guard page).
#include <cstddef>
#include <cstring>

extern "C" __attribute__((visibility("default"))) int probe_copy(const char* text, std::size_t length) {
    char buffer[16] = {};
    std::memcpy(buffer, text, length);
    return buffer[0];
}

extern "C" __attribute__((visibility("default"))) int probe_frame(std::size_t size) {
    volatile char* frame = static_cast<volatile char*>(__builtin_alloca(size));
    frame[0] = 1;
    return frame[size - 1];
}
