// Makes one signal of the measurement corpus from a recording or a rendering:
// its channels mixed to one, as a guitar's single pickup feeds a DI box, the
// digital silence a synthesiser leaves after the last note cut off, and the
// peak set to a DI-like level. Written as a mono 32-bit float WAV file at the
// source's own sample rate, the same bytes every time from the same input.
//   corpus_clip INPUT OUTPUT PEAK_DBFS
// INPUT is anything libsndfile reads (FLAC, WAV, ...).

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sndfile.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s INPUT OUTPUT PEAK_DBFS\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const double peakDb = std::strtod(argv[3], &end);
    if (*end != '\0' || !(peakDb >= -60.0 && peakDb <= 0.0)) {
        std::fprintf(stderr, "%s: a peak of -60 .. 0 dBFS expected, not %s\n", argv[0], argv[3]);
        return 2;
    }

    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (in == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], sf_strerror(nullptr));
        return 1;
    }
    const auto channels = static_cast<std::size_t>(info.channels);
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * channels);
    const sf_count_t read = sf_readf_float(in, interleaved.data(), info.frames);
    sf_close(in);
    if (read != info.frames || info.frames == 0) {
        std::fprintf(stderr, "%s: %s: short read\n", argv[0], argv[1]);
        return 1;
    }

    std::vector<double> mono(static_cast<std::size_t>(info.frames));
    double peak = 0.0;
    for (std::size_t frame = 0; frame < mono.size(); ++frame) {
        double sum = 0.0;
        for (std::size_t channel = 0; channel < channels; ++channel)
            sum += interleaved[frame * channels + channel];
        mono[frame] = sum / static_cast<double>(channels);
        peak = std::fmax(peak, std::fabs(mono[frame]));
    }
    if (peak == 0.0) {
        std::fprintf(stderr, "%s: %s: silent\n", argv[0], argv[1]);
        return 1;
    }
    // What lies 100 dB below the peak after the last sound is the renderer
    // idling, not the guitar.
    std::size_t length = mono.size();
    while (length > 0 && std::fabs(mono[length - 1]) < peak * 1e-5)
        --length;

    const double scale = std::pow(10.0, peakDb / 20.0) / peak;
    std::vector<float> out(length);
    for (std::size_t i = 0; i < length; ++i)
        out[i] = static_cast<float>(mono[i] * scale);

    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[2], sf_strerror(nullptr));
        return 1;
    }
    // libsndfile would add a PEAK chunk to a float file, stamped with the
    // time of writing: without it a second build writes the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    const sf_count_t written = sf_writef_float(file, out.data(), static_cast<sf_count_t>(out.size()));
    sf_close(file);
    if (written != static_cast<sf_count_t>(out.size())) {
        std::fprintf(stderr, "%s: %s: short write\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
