// A stereo impulse file made one mono impulse response.
//
// The cabinet has one output, so a file's two channels (two microphones on
// one speaker, or one response saved twice) are heard as their sum. The mean
// of the two is that sum at half the level: what a mono desk's pan-centred
// pair gives, and a file whose channels hold the same response keeps its
// level exactly. Two microphones at different distances comb-filter in the
// mean as they do on any mono playback, and two channels in opposite
// polarity cancel, which the loader reports rather than normalising what is
// left. Taking one channel alone would silently drop the other microphone.

#pragma once

#include <cstddef>

namespace fernwick::impulses {

// The most channels an impulse file may have: mono, or a stereo pair.
inline constexpr int kMostImpulseChannels = 2;

// mono[i] is the mean of frame i's channels (1 or 2) in `interleaved`.
// `mono` may be `interleaved` itself: each frame is read before its sample is
// written.
void mixToMono(const float* interleaved, std::size_t frames, int channels, float* mono);

} // namespace fernwick::impulses
