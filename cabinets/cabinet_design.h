#pragma once

#include "cabinets/cone_breakup.h"
#include "cabinets/driver.h"
#include "cabinets/driver_array.h"
#include "cabinets/driver_in_box.h"
#include "cabinets/microphone.h"
#include "cabinets/open_baffle.h"

namespace fernwick::cabinets {

// One cabinet as a whole: its drivers (all alike), their cones' break-up, the
// box or open back they sit in, where they sit on the baffle, and the
// microphone in front. Every field is a physical quantity; the values for
// the built-in cabinets and where they come from are in cabinet_designs.cpp.
struct CabinetDesign {
    const char* name = "";
    Driver driver;
    ConeBreakup cone;
    Enclosure enclosure;
    OpenBack openBack;
    DriverArray array;
    Microphone microphone;
};

} // namespace fernwick::cabinets
