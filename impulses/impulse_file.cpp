/*
 * Turns an audio file into a mono impulse at the host's rate, or into a message saying why not.
 * loadImpulseFile checks the path, the host's rate, the kind of file, its header, then its samples
 * and their level, and the first failure returns. The result is built in a local Impulse and moved
 * to the caller's only after the last check, so a refusal leaves that one untouched. Small owning
 * structs close and free what is held at every return.
 */
#include "impulses/impulse_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "impulses/channel_reduction.h"
#include "impulses/loudness.h"
#include "impulses/resampling.h"
#include "impulses/sample_data_claim.h"

namespace fernwick::impulses {
namespace {

// The file's name as messages give it: the last part of its path, cut (at
// a character's boundary) to leave the message room.
constexpr std::size_t kLongestName = 120;

// A path that ends in a slash has no last part and is given whole. The array's four spare bytes
// hold the dots and the terminator.
void copyName(const char* path, char (&name)[kLongestName + 4]) {
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr && slash[1] != '\0' ? slash + 1 : path;
    std::size_t length = std::strlen(base);
    const bool cut = length > kLongestName;
    if (cut) {
        // base[length] is the first byte dropped. Where a two-byte character fills bytes 119 and
        // 120, byte 120 is a continuation byte, so length falls to 119 and the character goes
        // whole.
        length = kLongestName;
        // Back to the first byte of a UTF-8 character.
        while (length > 0 && (static_cast<unsigned char>(base[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(name, base, length);
    std::strcpy(name + length, cut ? "..." : "");
}

// "name: what", the problem formatted printf's way and cut to fit.
__attribute__((format(printf, 3, 4))) void say(LoadReport& report, const char* name, const char* format, ...) {
    int used = 0;
    // snprintf returns the length it wanted to write, at most 125 here (123 of name, then the
    // colon and space). The message array must be larger than that, or the size left for the
    // problem would wrap.
    if (name != nullptr)
        used = std::snprintf(report.message, sizeof report.message, "%s: ", name);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(report.message + used, sizeof report.message - static_cast<std::size_t>(used), format, arguments);
    va_end(arguments);
}

LoadReport refused(const char* name, const char* problem) {
    LoadReport report;
    // Passed through "%s" so that a percent sign in the problem is printed, not obeyed.
    say(report, name, "%s", problem);
    return report;
}

// Why a path cannot be opened, in the words a guitarist needs.
const char* openFailure(int error, char* buffer, std::size_t size) {
    switch (error) {
    case ENOENT:
        return "no such file";
    case EACCES:
    case EPERM:
        return "cannot be read: permission denied";
    case ENOTDIR:
        return "no such file (a part of its path is not a folder)";
    case ELOOP:
        return "cannot be opened: too many symbolic links in its path";
    case ENAMETOOLONG:
        return "cannot be opened: its path is too long";
    default:
        // This is the GNU form, which returns the text; it may lie in buffer, so buffer must
        // outlive the result.
        return strerror_r(error, buffer, size);
    }
}

// The file open for reading, closed when it goes.
struct OpenFile {
    int descriptor = -1;
    SNDFILE* sound = nullptr;
    // The sound goes first, as libsndfile still works through the descriptor.
    ~OpenFile() {
        if (sound != nullptr)
            sf_close(sound);
        if (descriptor >= 0)
            close(descriptor);
    }
};

// A buffer of floats, freed when it goes.
struct Samples {
    float* data = nullptr;
    // Not zeroed, and null when memory runs out: test data first, and read only what has been
    // written.
    explicit Samples(std::size_t count) : data(new (std::nothrow) float[count]) {}
    ~Samples() { delete[] data; }
    Samples(const Samples&) = delete;
    Samples& operator=(const Samples&) = delete;
};

// count is in frames: starting at one channel's first sample with a stride of 2 gives that
// channel's peak in a stereo pair. A NaN is passed over, because std::max keeps its first argument
// when the comparison fails.
float peakOf(const float* samples, std::size_t count, std::size_t stride) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::fabs(samples[i * stride]));
    return peak;
}

// Both bounds are included, and a NaN rate fails.
bool rateTaken(double rate) { return rate >= kLowestSampleRate && rate <= kHighestSampleRate; }

} // namespace

LoadReport loadImpulseFile(const char* path, double hostRate, Impulse& out) {
    if (path == nullptr || path[0] == '\0')
        return refused(nullptr, "no impulse file given: the path is empty");
    char name[kLongestName + 4];
    copyName(path, name);
    LoadReport report;
    if (!rateTaken(hostRate)) {
        say(report, name, "the host's sample rate of %.0f Hz is outside %.0f to %.0f Hz", hostRate, kLowestSampleRate,
            kHighestSampleRate);
        return report;
    }

    // Not blocking: a named pipe opens at once, to be refused as not a file,
    // rather than waiting for a writer with the worker stuck.
    OpenFile file;
    // O_CLOEXEC keeps the descriptor out of programs the host starts; O_NOCTTY stops a terminal
    // named by the path from becoming the process's controlling one.
    file.descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.descriptor < 0) {
        char text[128];
        return refused(name, openFailure(errno, text, sizeof text));
    }
    struct stat status {};
    // Asked of the descriptor, not the path, so the answer concerns the file actually opened even
    // if the path is replaced meanwhile.
    if (fstat(file.descriptor, &status) != 0)
        return refused(name, "cannot be read: its status cannot be had");
    if (S_ISDIR(status.st_mode))
        return refused(name, "is a folder, not an audio file");
    if (!S_ISREG(status.st_mode))
        return refused(name, "is not a regular file (a pipe or a device, not an audio file)");

    // libsndfile says why it could not open a file only through its global
    // error, which another instance's worker may be setting at the same
    // time; errno is this thread's own, and an allocator that fails sets it.
    SF_INFO info{};
    // Cleared because success need not reset errno: an old ENOMEM would be blamed on this call.
    errno = 0;
    // SF_FALSE leaves the descriptor for OpenFile to close, so it is closed once.
    file.sound = sf_open_fd(file.descriptor, SFM_READ, &info, SF_FALSE);
    if (file.sound == nullptr)
        return refused(name, errno == ENOMEM ? "not enough memory to open it"
                                             : "is not an audio file, or not one in a format that can be read");
    const double fileRate = info.samplerate;
    if (!rateTaken(fileRate)) {
        say(report, name, "its sample rate of %.0f Hz is outside %.0f to %.0f Hz", fileRate, kLowestSampleRate,
            kHighestSampleRate);
        return report;
    }
    if (info.channels > kMostImpulseChannels) {
        say(report, name, "has %d channels; an impulse response has one or two", info.channels);
        return report;
    }
    if (info.frames <= 0)
        return refused(name, "holds no samples");
    const SampleDataClaim claim = readSampleDataClaim(file.descriptor, static_cast<std::uint64_t>(status.st_size));
    // A claim that is not known passes here, and the count of frames read has to reveal a short
    // file instead.
    if (claim.known && claim.promised > claim.available) {
        say(report, name, "is cut short: its header promises %llu bytes of samples, the file holds %llu",
            static_cast<unsigned long long>(claim.promised), static_cast<unsigned long long>(claim.available));
        return report;
    }

    // The first second, at the file's rate, and nothing after it is read.
    const std::size_t channels = static_cast<std::size_t>(info.channels);
    const std::size_t longest = static_cast<std::size_t>(std::floor(fileRate * kLongestImpulseSeconds));
    // libsndfile gives SF_COUNT_MAX where a container does not say.
    const bool framesKnown = info.frames != SF_COUNT_MAX;
    // A length of SF_COUNT_MAX also comes down to `longest`. Three seconds of stereo at 44100 Hz
    // give 44100 frames, a buffer of 88200 floats.
    const std::size_t frames = std::min(static_cast<std::size_t>(info.frames), longest);
    Samples read(frames * channels);
    if (read.data == nullptr) {
        say(report, name, "not enough memory to read its %zu samples", frames * channels);
        return report;
    }
    std::size_t got = 0;
    errno = 0;
    while (got < frames) {
        // Counted in frames, while the buffer is indexed in floats, hence the factor of channels.
        const sf_count_t count =
            sf_readf_float(file.sound, read.data + got * channels, static_cast<sf_count_t>(frames - got));
        if (count <= 0)
            break;
        got += static_cast<std::size_t>(count);
    }
    // Tested before the short count, which would otherwise call a sound file damaged.
    if (got < frames && errno == ENOMEM) {
        say(report, name, "not enough memory to decode it");
        return report;
    }
    if (got < frames && framesKnown) {
        say(report, name, "is cut short or damaged: only %zu of %zu frames could be read", got, frames);
        return report;
    }
    if (got == 0)
        return refused(name, "holds no samples that can be read: it is empty, cut short or damaged");

    // Has to precede the peaks, which do not notice a NaN. In stereo, i = 7 is reported as sample
    // 3 (right).
    for (std::size_t i = 0; i < got * channels; ++i) {
        if (!std::isfinite(read.data[i])) {
            say(report, name, "sample %zu%s is %s", i / channels, channels > 1 ? (i % 2 ? " (right)" : " (left)") : "",
                std::isnan(read.data[i]) ? "not a number" : "infinite");
            return report;
        }
    }
    // Measured per channel before mixing, to tell a silent file from one that cancels: 0.5 against
    // -0.5 peaks at 0.5 here and at 0 in the mean.
    float channelPeak = 0.0f;
    for (std::size_t channel = 0; channel < channels; ++channel)
        channelPeak = std::max(channelPeak, peakOf(read.data + channel, got, channels));
    if (channelPeak < kSilentPeak)
        return refused(name, "is silent (no sample reaches -144 dBFS), so it cannot be made as loud as a cabinet");

    mixToMono(read.data, got, info.channels, read.data);
    const float monoPeak = peakOf(read.data, got, 1);
    // Only a stereo file can fail here: a mono one is unchanged by the mix and has passed the same
    // limit above.
    if (monoPeak < kSilentPeak)
        return refused(name, "its two channels cancel when mixed to mono: one is the other upside down");

    Impulse taken;
    if (fileRate == hostRate) {
        if (!taken.allocate(got, hostRate)) {
            say(report, name, "not enough memory for its %zu samples", got);
            return report;
        }
        std::copy(read.data, read.data + got, taken.samples);
    } else {
        // The same second counted at the host's rate: 96000 samples at most for a 96000 Hz host,
        // whatever the file's rate.
        const std::size_t hostLongest = static_cast<std::size_t>(std::floor(hostRate * kLongestImpulseSeconds));
        const Resampled resampled = resampleImpulse(read.data, got, fileRate, hostRate, hostLongest, taken);
        if (!resampled.ok) {
            say(report, name, "cannot be brought from %.0f Hz to %.0f Hz: %s", fileRate, hostRate, resampled.error);
            return report;
        }
        // What lies above the host's Nyquist frequency is gone from it.
        if (peakOf(taken.samples, taken.length, 1) < 1e-5f * monoPeak) {
            // The limit is 100 dB under the peak before resampling, so it follows the file's own
            // level: a peak of 0.5 sets it at 0.000005.
            say(report, name, "holds nothing below %.0f Hz, the highest frequency the host's rate carries",
                hostRate / 2);
            return report;
        }
    }
    // Only the gain's sign matters here; it is not applied, so the samples keep their level.
    if (loudnessGain(taken.samples, taken.length, hostRate) <= 0.0)
        return refused(name, "is too quiet at every frequency a guitar plays to be made as loud as a cabinet");

    out = std::move(taken);
    report.ok = true;
    // Here the message is a remark on a success. With 144000 frames at 48000 Hz it reads "uses the
    // first 1 s of 3 s".
    if (static_cast<std::size_t>(info.frames) > got && framesKnown)
        say(report, name, "uses the first %g s of %g s", static_cast<double>(got) / fileRate,
            static_cast<double>(info.frames) / fileRate);
    return report;
}

} // namespace fernwick::impulses
