#pragma once

#include <limits>

namespace fernwick::test {

// The tone stack's drive and load in the reference designs: an ideal source
// into an open load (the components' defaults), and the first stage's plate
// into the 1 MΩ volume pot (the engine's configuration).
inline constexpr double kOpenLoad = std::numeric_limits<double>::infinity();
inline constexpr double kStageOutputResistance = 31652.589; // ohms
inline constexpr double kVolumePot = 1000000.0;             // ohms

} // namespace fernwick::test
