#include "impulses/sample_data_claim.h"

#include <unistd.h>

#include <cstring>

namespace fernwick::impulses {
namespace {

// A header's fields, in the container's byte order.
struct Fields {
    bool bigEndian = false;

    std::uint64_t number(const unsigned char* bytes, int count) const {
        std::uint64_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint64_t>(bytes[bigEndian ? count - 1 - i : i]) << (8 * i);
        return value;
    }
};

bool readAt(int descriptor, std::uint64_t offset, unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(descriptor, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// Chunks before the samples that a header may carry (format, fact, peak,
// broadcast and cue data): far fewer than this in any real file; a header
// that seems to have more is not searched further.
constexpr int kMostChunks = 1024;

} // namespace

SampleDataClaim readSampleDataClaim(int descriptor, std::uint64_t fileSize) {
    unsigned char head[12];
    if (fileSize < sizeof head || !readAt(descriptor, 0, head, sizeof head))
        return {};
    Fields fields;
    const char* samplesChunk = nullptr;
    bool rf64 = false;
    if ((std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        fields.bigEndian = head[3] == 'X';
        rf64 = head[1] == 'F';
        samplesChunk = "data";
    } else if (std::memcmp(head, "FORM", 4) == 0 &&
               (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
        fields.bigEndian = true;
        samplesChunk = "SSND";
    } else {
        return {};
    }

    std::uint64_t rf64DataSize = 0;
    std::uint64_t offset = sizeof head;
    for (int chunk = 0; chunk < kMostChunks && offset + 8 <= fileSize; ++chunk) {
        unsigned char header[8];
        if (!readAt(descriptor, offset, header, sizeof header))
            return {};
        const std::uint64_t size = fields.number(header + 4, 4);
        const std::uint64_t available = fileSize - (offset + 8);
        if (rf64 && std::memcmp(header, "ds64", 4) == 0 && size >= 16) {
            unsigned char sizes[16];
            if (!readAt(descriptor, offset + 8, sizes, sizeof sizes))
                return {};
            rf64DataSize = fields.number(sizes + 8, 8);
        }
        if (std::memcmp(header, samplesChunk, 4) == 0) {
            if (rf64 && size == 0xFFFFFFFFu)
                return {rf64DataSize != 0, rf64DataSize, available};
            if (size == 0 || size == 0xFFFFFFFFu)
                return {};
            return {true, size, available};
        }
        // Chunks are padded to an even length.
        offset += 8 + size + (size & 1);
    }
    return {};
}

} // namespace fernwick::impulses
