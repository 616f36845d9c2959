#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convolution/convolver.h"

namespace fernwick::test {

// Uniform noise in [-1, 1).
inline std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(rng);
    return v;
}

// Noise dying away by 26 dB over its length, as a room or a cabinet's
// response does, so that every partition carries weight.
inline std::vector<float> decayingNoise(std::size_t n, unsigned seed) {
    std::vector<float> v = noise(n, seed);
    for (std::size_t i = 0; i < n; ++i)
        v[i] *= std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(n));
    return v;
}

// How a host cuts the signal into blocks.
enum class Blocks { Ones, Sixteens, SixtyFours, Thousands, Largest, Random, TinyAndHuge };

inline std::string blocksName(Blocks b) {
    switch (b) {
    case Blocks::Ones:
        return "1";
    case Blocks::Sixteens:
        return "16";
    case Blocks::SixtyFours:
        return "64";
    case Blocks::Thousands:
        return "1000";
    case Blocks::Largest:
        return "8192";
    case Blocks::Random:
        return "random";
    case Blocks::TinyAndHuge:
        return "tinyAndHuge";
    }
    return "?";
}

inline std::vector<std::uint32_t> blockSizes(Blocks kind, std::size_t total, unsigned seed = 7) {
    std::vector<std::uint32_t> sizes;
    std::mt19937 rng(seed);
    // Empty calls among them: hosts make those too.
    const std::uint32_t tinyAndHuge[] = {1, 8192, 3, 0, 4000, 2, 8191, 0, 17, 5000, 1, 1024};
    std::size_t done = 0;
    for (std::size_t call = 0; done < total; ++call) {
        std::uint32_t n = 0;
        switch (kind) {
        case Blocks::Ones:
            n = 1;
            break;
        case Blocks::Sixteens:
            n = 16;
            break;
        case Blocks::SixtyFours:
            n = 64;
            break;
        case Blocks::Thousands:
            n = 1000;
            break;
        case Blocks::Largest:
            n = 8192;
            break;
        case Blocks::Random:
            n = static_cast<std::uint32_t>(rng() % 8193);
            break;
        case Blocks::TinyAndHuge:
            n = tinyAndHuge[call % std::size(tinyAndHuge)];
            break;
        }
        if (n > total - done)
            n = static_cast<std::uint32_t>(total - done);
        sizes.push_back(n);
        done += n;
    }
    return sizes;
}

// The whole signal through the convolver in the given blocks, from a copy
// of each block in a buffer of its own (or in place).
inline std::vector<float> convolveInBlocks(convolution::Convolver& convolver, const std::vector<float>& signal,
                                           const std::vector<std::uint32_t>& sizes, bool inPlace = false) {
    std::vector<float> out(signal.size());
    std::size_t at = 0;
    std::vector<float> block;
    for (std::uint32_t n : sizes) {
        block.assign(signal.begin() + static_cast<long>(at), signal.begin() + static_cast<long>(at + n));
        if (inPlace) {
            convolver.process(block.data(), block.data(), n);
            std::memcpy(out.data() + at, block.data(), n * sizeof(float));
        } else {
            convolver.process(block.data(), out.data() + at, n);
        }
        at += n;
    }
    return out;
}

// A convolver playing `impulse` in full from its first sample: exchanged
// in, then reset, which ends the fade in from silence.
// The filter it played before is destroyed.
inline bool playFromStart(convolution::Convolver& convolver, const std::vector<float>& impulse) {
    convolution::ImpulseFilter* filter = convolver.makeFilter(impulse.data(), impulse.size());
    if (filter == nullptr || !convolver.exchange(filter))
        return false;
    convolver.reset();
    convolution::Convolver::destroyFilter(convolver.takeRetired());
    return !convolver.fading();
}

inline bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

} // namespace fernwick::test
