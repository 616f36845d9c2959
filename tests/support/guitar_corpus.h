// The guitar corpus as the tests read it: the signals the build makes in
// FERNWICK_CORPUS_DIR (tools/corpus), named by FERNWICK_CORPUS_SIGNALS
// ("a,b,c") and, in the same order, of the kinds FERNWICK_CORPUS_KINDS
// names. Each is a mono WAV file at its own sample rate; one that cannot be
// read comes back without samples, for the test to say so.

#pragma once

#include <sndfile.h>

#include <sstream>
#include <string>
#include <vector>

namespace fernwick::test {

struct CorpusSignal {
    std::string name;
    std::string kind;
    int rate = 0;
    int channels = 0;
    std::vector<float> samples;
};

inline std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> items;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');)
        items.push_back(item);
    return items;
}

inline CorpusSignal readCorpusSignal(const std::string& directory, const std::string& name) {
    CorpusSignal signal;
    signal.name = name;
    SF_INFO info{};
    SNDFILE* file = sf_open((directory + "/" + name + ".wav").c_str(), SFM_READ, &info);
    if (file == nullptr)
        return signal;
    signal.rate = info.samplerate;
    signal.channels = info.channels;
    if (info.channels == 1) {
        signal.samples.resize(static_cast<std::size_t>(info.frames));
        signal.samples.resize(static_cast<std::size_t>(sf_readf_float(file, signal.samples.data(), info.frames)));
    }
    sf_close(file);
    return signal;
}

#if defined(FERNWICK_CORPUS_DIR) && defined(FERNWICK_CORPUS_SIGNALS) && defined(FERNWICK_CORPUS_KINDS)
// The whole corpus, read once for the test program.
inline const std::vector<CorpusSignal>& guitarCorpus() {
    static const std::vector<CorpusSignal> signals = [] {
        std::vector<CorpusSignal> read;
        const std::vector<std::string> names = commaList(FERNWICK_CORPUS_SIGNALS);
        const std::vector<std::string> kinds = commaList(FERNWICK_CORPUS_KINDS);
        for (std::size_t i = 0; i < names.size(); ++i) {
            read.push_back(readCorpusSignal(FERNWICK_CORPUS_DIR, names[i]));
            read.back().kind = i < kinds.size() ? kinds[i] : "";
        }
        return read;
    }();
    return signals;
}
#endif

} // namespace fernwick::test
