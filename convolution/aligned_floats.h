#pragma once

#include <cstddef>

#include <fftw3.h>

namespace fernwick::convolution {

// An owned array of floats from FFTW's allocator, aligned as FFTW's SIMD
// codelets want it, so that any part of it starting on a multiple of 16
// floats may be handed to a plan made on another such array. Zeroed when
// allocated. Allocation failure leaves it empty and is reported, never thrown.
class AlignedFloats {
public:
    AlignedFloats() = default;
    AlignedFloats(const AlignedFloats&) = delete;
    AlignedFloats& operator=(const AlignedFloats&) = delete;
    ~AlignedFloats() { release(); }

    bool allocate(std::size_t count) {
        release();
        if (count == 0)
            return true;
        data_ = fftwf_alloc_real(count);
        if (data_ == nullptr)
            return false;
        count_ = count;
        clear();
        return true;
    }
    void clear() {
        for (std::size_t i = 0; i < count_; ++i)
            data_[i] = 0.0f;
    }
    void release() {
        if (data_ != nullptr)
            fftwf_free(data_);
        data_ = nullptr;
        count_ = 0;
    }
    float* data() { return data_; }
    const float* data() const { return data_; }
    std::size_t size() const { return count_; }

private:
    float* data_ = nullptr;
    std::size_t count_ = 0;
};

} // namespace fernwick::convolution
