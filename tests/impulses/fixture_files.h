// Impulse files the tests write for themselves, in a folder of their own
// that goes when the test does: sound files through libsndfile (a writer
// other than the code under test's reader), and byte-level damage done by
// hand.

#pragma once

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fernwick::test {

// A fresh folder under the system's temporary one, readable by everyone (a
// test reads from it as another user), removed with all it holds.
class FixtureFolder {
public:
    FixtureFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "fernwick-impulses-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
            chmod(path_.c_str(), 0755);
        }
    }
    ~FixtureFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }
    FixtureFolder(const FixtureFolder&) = delete;
    FixtureFolder& operator=(const FixtureFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Interleaved floats written by libsndfile in `format` (SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, ...). Integer formats take them as libsndfile does:
// scaled by the format's full scale and rounded.
inline bool writeSound(const std::string& path, int format, int rate, int channels, const std::vector<float>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool wrote = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && wrote;
}

// Interleaved 32-bit integers written as they are: a format of fewer bits
// keeps their top bits, so a 16-bit file holds value >> 16.
inline bool writeIntegers(const std::string& path, int format, int rate, int channels,
                          const std::vector<int>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool wrote = sf_writef_int(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && wrote;
}

inline bool writeBytes(const std::string& path, const std::string& bytes) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && wrote;
}

// The file cut to `keep` of its length, as a copy that stopped half way.
inline bool cutShort(const std::string& path, double keep) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return !error && truncate(path.c_str(), static_cast<off_t>(static_cast<double>(size) * keep)) == 0;
}

} // namespace fernwick::test
