// The impulse the cabinet's benchmarks give every convolver: decaying noise,
// the same samples on every machine, written as a 32-bit float mono WAV file
// for the plug-ins to load as a guitarist's file. Made here, not recorded:
// what a convolution costs depends on the impulse's length alone, and noise
// that is still at -26 dB at its last tap leaves no plug-in a silent tail to
// cut.

#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace fernwick::bench {

// taps samples of noise in [-0.5, 0.5] under exp(-3 t / length).
inline std::vector<float> benchImpulse(std::size_t taps, std::uint32_t seed = 1) {
    std::vector<float> impulse(taps);
    std::uint32_t state = seed * 2654435761u + 0x9e3779b9u;
    for (std::size_t i = 0; i < taps; ++i) {
        state = state * 1664525u + 1013904223u;
        const double uniform = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        impulse[i] =
            static_cast<float>(0.5 * uniform * std::exp(-3.0 * static_cast<double>(i) / static_cast<double>(taps)));
    }
    return impulse;
}

// A WAV file of one channel of 32-bit floats (format 3), little-endian as
// every machine the project runs on.
inline bool writeFloatWav(const std::string& path, const std::vector<float>& samples, std::uint32_t rate) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const auto put32 = [file](std::uint32_t v) { std::fwrite(&v, 4, 1, file); };
    const auto put16 = [file](std::uint16_t v) { std::fwrite(&v, 2, 1, file); };
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * sizeof(float));
    std::fwrite("RIFF", 1, 4, file);
    put32(4 + 8 + 16 + 8 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put32(16);
    put16(3); // IEEE float
    put16(1); // channels
    put32(rate);
    put32(rate * 4);
    put16(4);
    put16(32);
    std::fwrite("data", 1, 4, file);
    put32(dataBytes);
    const bool written = std::fwrite(samples.data(), sizeof(float), samples.size(), file) == samples.size();
    return std::fclose(file) == 0 && written;
}

// A folder of its own under TMPDIR (or /tmp) for the impulse files, removed
// with them when the benchmark ends.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fernwick-bench-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr)
            path_ = pattern;
    }
    ~ScratchFolder() {
        for (const std::string& file : files_)
            unlink(file.c_str());
        if (!path_.empty())
            rmdir(path_.c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    // Writes the impulse as name in the folder; its path, or "" on failure.
    std::string impulseFile(const std::string& name, const std::vector<float>& impulse, std::uint32_t rate) {
        const std::string file = path_ + "/" + name;
        if (path_.empty() || !writeFloatWav(file, impulse, rate))
            return "";
        files_.push_back(file);
        return file;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

} // namespace fernwick::bench
