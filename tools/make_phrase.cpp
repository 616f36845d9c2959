// Writes the guitar-like demo phrase as a mono 32-bit float WAV file.
//   make_phrase OUTPUT.wav [SAMPLE_RATE] [SECONDS]

#include <cstdio>
#include <cstdlib>

#include <sndfile.h>

#include "kit/guitar_phrase.h"

// Checks the arguments, makes the whole phrase in memory and only then opens the output, so a
// rejected argument leaves an existing file untouched; bad arguments exit with 2, a failed open or
// short write with 1.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s OUTPUT.wav [SAMPLE_RATE] [SECONDS]\n", argv[0]);
        return 2;
    }
    const int rate = argc > 2 ? std::atoi(argv[2]) : 48000;
    const double seconds = argc > 3 ? std::atof(argv[3]) : 8.0;
    // Text that is not a number reads as 0 and fails both lower bounds; the negated test on
    // seconds also turns away NaN, which atof accepts.
    if (rate < 8000 || rate > 1536000 || !(seconds > 0.0 && seconds <= 600.0)) {
        std::fprintf(stderr, "%s: sample rate 8000..1536000 Hz and 0..600 s expected\n", argv[0]);
        return 2;
    }

    const std::vector<float> phrase = fernwick::kit::guitarPhrase(rate, seconds);

    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(argv[1], SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], sf_strerror(nullptr));
        return 1;
    }
    // With one channel a frame is one sample, so the phrase's size is the frame count.
    const sf_count_t written = sf_writef_float(file, phrase.data(), static_cast<sf_count_t>(phrase.size()));
    sf_close(file);
    if (written != static_cast<sf_count_t>(phrase.size())) {
        std::fprintf(stderr, "%s: %s: short write\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
