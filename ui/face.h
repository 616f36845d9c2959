#pragma once

// The pedal's face: what it shows for a set of control values, drawn with
// cairo into an image in memory, and which control lies under a point. It
// knows nothing of X or of the host; fernwick_ui.cpp feeds it events and
// copies its picture to the window.

#include "engine/controls.h"

#include <cairo.h>

namespace fernwick::ui {

// The face in its own units; at a scale factor of 2 every unit is two pixels.
inline constexpr int kFaceWidth = 300;
inline constexpr int kFaceHeight = 340;

// What the face shows besides the values: the control under the pointer, the
// one with keyboard focus, the one being dragged, and whether the hovered
// control's tooltip is up (none is -1).
struct FaceState {
    float values[kControlCount];
    int hover;
    int focus;
    int dragging;
    bool tooltip;
};

// The control at (x, y) in face units, or -1.
int controlAt(double x, double y);

// A control's value as the guitarist reads it: "6.5", "-3.0 dB", "on".
void formatValue(int row, float value, char* text, unsigned size);

// Draws the whole face into `cr`, whose user space is in face units.
void drawFace(cairo_t* cr, const FaceState& state);

} // namespace fernwick::ui
