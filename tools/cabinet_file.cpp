// Plays a sound file through the built cabinet plug-in, as a host plays it,
// for the demo: lv2apply cannot host a plug-in with atom ports, so this small
// host of the tests' own kind (kit/cabinet_host.h) does, with a worker for an
// impulse file.
//   cabinet_file INPUT.wav OUTPUT.wav CABINET [IMPULSE_FILE]
// CABINET is the control's position: 0 open-back 1x12, 1 closed 2x12,
// 2 closed 4x12, 3 small combo, 4 the impulse file given. The output is
// 32-bit float at the input's rate, its first channel only.

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "kit/cabinet_host.h"

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s INPUT.wav OUTPUT.wav CABINET [IMPULSE_FILE]\n", argv[0]);
        return 2;
    }
    SF_INFO info{};
    SNDFILE* in = sf_open(argv[1], SFM_READ, &info);
    if (in == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[1], sf_strerror(nullptr));
        return 1;
    }
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_float(in, frames.data(), info.frames);
    sf_close(in);
    std::vector<float> input(static_cast<std::size_t>(info.frames)), output(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = frames[i * static_cast<std::size_t>(info.channels)];

    fernwick::kit::CabinetHostOptions options;
    options.sampleRate = info.samplerate;
    options.nominalBlockLength = 256;
    auto host = std::make_unique<fernwick::kit::CabinetHost>(FERNWICK_CABINET_LIBRARY, options);
    if (!host->valid()) {
        std::fprintf(stderr, "the cabinet: %s\n", host->error().c_str());
        return 1;
    }
    host->cabinet = static_cast<float>(std::atof(argv[3]));
    host->activate();
    std::size_t done = 0;
    if (argc == 5) {
        // The file first, through the patch and the worker, before a sound.
        std::vector<float> silence(256, 0.0f), scratch(256);
        host->setImpulseFile(argv[4]);
        host->run(silence.data(), scratch.data(), 256);
        host->doWork();
        host->run(silence.data(), scratch.data(), 256);
        for (const std::string& line : host->logLines)
            std::fprintf(stderr, "%s", line.c_str());
        if (host->notifiedPaths.empty() || host->notifiedPaths.back() != argv[4])
            return 1;
    }
    while (done < input.size()) {
        const auto block = static_cast<std::uint32_t>(std::min<std::size_t>(256, input.size() - done));
        host->run(input.data() + done, output.data() + done, block);
        done += block;
    }
    SF_INFO outInfo{};
    outInfo.samplerate = info.samplerate;
    outInfo.channels = 1;
    outInfo.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(argv[2], SFM_WRITE, &outInfo);
    if (out == nullptr) {
        std::fprintf(stderr, "%s: %s\n", argv[2], sf_strerror(nullptr));
        return 1;
    }
    const bool wrote = sf_writef_float(out, output.data(), static_cast<sf_count_t>(output.size())) ==
                       static_cast<sf_count_t>(output.size());
    return sf_close(out) == 0 && wrote ? 0 : 1;
}
