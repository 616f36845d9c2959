/*
 * Keeps one heap array under one owner: a move takes the pointer and empties its source, so each
 * array is freed once.
 */
#include "impulses/impulse.h"

#include <new>

namespace fernwick::impulses {

Impulse::~Impulse() { delete[] samples; }

Impulse::Impulse(Impulse&& other) : samples(other.samples), length(other.length), sampleRate(other.sampleRate) {
    other.samples = nullptr;
    other.length = 0;
    other.sampleRate = 0;
}

Impulse& Impulse::operator=(Impulse&& other) {
    // Moving onto itself would otherwise free the samples and end up empty.
    if (this != &other) {
        delete[] samples;
        samples = other.samples;
        length = other.length;
        sampleRate = other.sampleRate;
        other.samples = nullptr;
        other.length = 0;
        other.sampleRate = 0;
    }
    return *this;
}

bool Impulse::allocate(std::size_t newLength, double newSampleRate) {
    // Obtained before the old array goes, so failure changes nothing.
    float* fresh = new (std::nothrow) float[newLength]();
    if (fresh == nullptr)
        return false;
    delete[] samples;
    samples = fresh;
    length = newLength;
    sampleRate = newSampleRate;
    return true;
}

} // namespace fernwick::impulses
