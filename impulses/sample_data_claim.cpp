#include "impulses/sample_data_claim.h"

#include <unistd.h>

#include <algorithm>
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

// Wave64 names its chunks by GUID: four letters, then these twelve bytes
// (the RIFF chunk's GUID has its own).
constexpr unsigned char kWave64Suffix[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr unsigned char kWave64Riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                           0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

// Chunks before the samples that a header may carry (format, fact, peak,
// broadcast and cue data): far fewer than this in any real file; a header
// that seems to have more is not searched further.
constexpr int kMostChunks = 1024;

// A claim from a size field, which writers that stream fill with `unknown`
// or 0.
SampleDataClaim claimOf(std::uint64_t promised, std::uint64_t unknown, std::uint64_t available) {
    if (promised == 0 || promised == unknown)
        return {};
    return {true, promised, available};
}

// au: ".snd" (big-endian) or ".dns" (little-endian), the samples' offset and
// their size in bytes.
SampleDataClaim auClaim(const unsigned char* head, std::uint64_t fileSize) {
    const Fields fields{head[1] == 's'};
    const std::uint64_t offset = fields.number(head + 4, 4);
    if (offset > fileSize)
        return {};
    return claimOf(fields.number(head + 8, 4), 0xFFFFFFFFu, fileSize - offset);
}

// Wave64: 16-byte GUIDs, 64-bit chunk sizes that count the chunk's 24-byte
// header, chunks aligned to 8 bytes.
SampleDataClaim wave64Claim(int descriptor, std::uint64_t fileSize) {
    std::uint64_t offset = 40;
    for (int chunk = 0; chunk < kMostChunks && offset + 24 <= fileSize; ++chunk) {
        unsigned char header[24];
        if (!readAt(descriptor, offset, header, sizeof header))
            return {};
        const std::uint64_t size = Fields{}.number(header + 16, 8);
        if (size < 24)
            return {};
        if (std::memcmp(header, "data", 4) == 0 && std::memcmp(header + 4, kWave64Suffix, 12) == 0)
            return claimOf(size - 24, ~std::uint64_t{0} - 24, fileSize - (offset + 24));
        offset += (size + 7) & ~std::uint64_t{7};
    }
    return {};
}

} // namespace

SampleDataClaim readSampleDataClaim(int descriptor, std::uint64_t fileSize) {
    unsigned char head[40];
    if (fileSize < 24 || !readAt(descriptor, 0, head, std::min<std::uint64_t>(sizeof head, fileSize)))
        return {};
    if (std::memcmp(head, ".snd", 4) == 0 || std::memcmp(head, ".dns", 4) == 0)
        return auClaim(head, fileSize);
    if (fileSize >= 40 && std::memcmp(head, kWave64Riff, 16) == 0 && std::memcmp(head + 24, "wave", 4) == 0 &&
        std::memcmp(head + 28, kWave64Suffix, 12) == 0)
        return wave64Claim(descriptor, fileSize);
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
    std::uint64_t offset = 12;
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
                return claimOf(rf64DataSize, ~std::uint64_t{0}, available);
            return claimOf(size, 0xFFFFFFFFu, available);
        }
        // Chunks are padded to an even length.
        offset += 8 + size + (size & 1);
    }
    return {};
}

} // namespace fernwick::impulses
