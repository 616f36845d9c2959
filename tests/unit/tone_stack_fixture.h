#pragma once

#include <limits>

namespace fernwick::test {

// The two ways the tone stack is driven and loaded in the tests: from an
// ideal source into an open load (the components' defaults), and from the
// first stage's plate into the 1 MΩ volume pot (as the engine wires it).
inline constexpr double kOpenLoad = std::numeric_limits<double>::infinity();
inline constexpr double kStageOutputResistance = 31652.589; // ohms
inline constexpr double kVolumePot = 1000000.0;             // ohms

} // namespace fernwick::test
