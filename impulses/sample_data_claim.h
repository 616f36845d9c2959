// What a WAV or AIFF file's header says its samples take, beside what the
// file holds after the header.
//
// libsndfile trusts the file over its header: a WAV or AIFF file cut short
// (a copy that stopped, a download broken off) opens with the frames that
// are still there, as if it had been written that short, and nothing in its
// results tells the two apart. A cut response is not the cabinet it was
// recorded as, so the loader reads the claim from the header itself: the
// size of the RIFF "data" chunk (RF64's 64-bit size in "ds64") or of the
// AIFF "SSND" chunk. Writers that stream and cannot know the size leave 0
// or 0xFFFFFFFF there, which is no claim. For the other containers
// libsndfile reads, the frames a header promises are compared with the
// frames that can be read.

#pragma once

#include <cstdint>

namespace fernwick::impulses {

struct SampleDataClaim {
    bool known = false;          // the header says how many bytes of samples follow
    std::uint64_t promised = 0;  // bytes, as the header says
    std::uint64_t available = 0; // bytes from the chunk's start to the end of the file
};

// The claim of the RIFF (WAV, RF64) or AIFF file open as `descriptor`, of
// `fileSize` bytes, read with pread so that whoever else reads the file
// keeps its place; not known for any other file.
SampleDataClaim readSampleDataClaim(int descriptor, std::uint64_t fileSize);

} // namespace fernwick::impulses
