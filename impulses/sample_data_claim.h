// What the header of a WAV, AIFF, Wave64 or Sun/NeXT au file says its
// samples take, beside what the file holds after the header.
//
// libsndfile trusts the file over its header in these containers: one cut
// short (a copy that stopped, a download broken off) opens with the frames
// that are still there, as if it had been written that short, and nothing
// in its results tells the two apart. A cut response is not the cabinet it
// was recorded as, so the loader reads the claim from the header itself:
// the size of the RIFF "data" chunk (RF64's 64-bit size in "ds64"), of the
// AIFF "SSND" chunk, of the Wave64 "data" chunk, or the au header's data
// size. Writers that stream and cannot know the size leave 0 or all ones
// there, which is no claim. For the other containers libsndfile reads
// (FLAC, Ogg, CAF, MPEG among them) the frames a header promises are
// compared with the frames that can be read.

#pragma once

#include <cstdint>

namespace fernwick::impulses {

struct SampleDataClaim {
    bool known = false;          // the header says how many bytes of samples follow
    std::uint64_t promised = 0;  // bytes, as the header says
    std::uint64_t available = 0; // bytes from the chunk's start to the end of the file
};

// The claim of the RIFF (WAV, RF64), AIFF, Wave64 or au file open as
// `descriptor`, of
// `fileSize` bytes, read with pread so that whoever else reads the file
// keeps its place; not known for any other file.
SampleDataClaim readSampleDataClaim(int descriptor, std::uint64_t fileSize);

} // namespace fernwick::impulses
