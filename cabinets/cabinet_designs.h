#pragma once

#include "cabinets/cabinet_design.h"
#include "cabinets/cabinets.h"

namespace fernwick::cabinets {

// The built-in cabinets' designs, in the order of Cabinet; null for a value
// outside it.
const CabinetDesign* cabinetDesign(Cabinet cabinet);

} // namespace fernwick::cabinets
