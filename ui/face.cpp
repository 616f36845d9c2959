/*
 * Draws the pedal's face with cairo and answers two questions for its callers: which control lies
 * under a point, and how a value reads as text. A control is known throughout by its row number,
 * which indexes kPlaces, kParameterTable, kPortText and the values in FaceState alike, and a
 * negative row means no control. drawFace paints from back to front, so later parts cover earlier
 * ones, and controlAt reads the same kPlaces, so the areas that respond stay with the picture.
 * Nothing is kept between calls: the face depends on the FaceState passed in and on those constant
 * tables.
 */
#include "ui/face.h"

#include "port_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fernwick::ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Degrees from minimum to maximum, centred on 12 o'clock, as the pedal's
// web face turns its knobs.
constexpr double kSweep = 270.0;

struct Rgb {
    double r, g, b;
};
// Splits a 0xRRGGBB number into cairo's 0 to 1 channels: 0xc4622f gives 196/255, 98/255 and
// 47/255.
constexpr Rgb hex(unsigned v) { return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0}; }
// The enclosure's colours, those of the pedal's web face: a brick-orange
// lacquer, a cream plate, walnut knobs with a brass centre.
constexpr Rgb kLacquerTop = hex(0xc4622f);
constexpr Rgb kLacquerBottom = hex(0x94401d);
constexpr Rgb kLacquerEdge = hex(0x6a2a12);
constexpr Rgb kCream = hex(0xefe2c4);
constexpr Rgb kCreamShade = hex(0xd8c59c);
constexpr Rgb kWalnut = hex(0x3a2216);
constexpr Rgb kBrass = hex(0xc9a35a);
constexpr Rgb kEngraving = hex(0x3a170a);

void source(cairo_t* cr, Rgb c, double alpha = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }
void stop(cairo_pattern_t* p, double at, Rgb c, double alpha = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, alpha);
}

// Where each control sits: its centre, in face units. Bass, mid and treble
// above; gain, level and the bright switch below, as on the web face.
struct Place {
    double x, y;
};
// The order here is the row order, so it must match the control numbering that kParameterTable and
// kPortText use. Moving an entry moves the drawing, the focus ring, the tooltip and the area that
// responds to the pointer together.
constexpr Place kPlaces[kControlCount] = {
    {60, 92}, {150, 92}, {240, 92}, {60, 194}, {150, 194}, {240, 194},
};
// Other radii are written out as numbers around this one and need changing with it: the pointer
// line ends at 24, the scale runs out to 35, controlAt accepts up to 36 and the focus ring lies at
// 38.5.
constexpr double kKnobRadius = 26;
constexpr double kNameOffset = 48; // from a control's centre to its name's baseline

// The value plate under the controls, which reads "Valve Preamp" until a
// control is touched.
constexpr double kPlateX = 40, kPlateY = 272, kPlateW = 220, kPlateH = 30;

bool isSwitch(int row) { return row == kBright; }

// Position of a value within its control's range, held to 0 to 1 so that a value out of range
// cannot turn the pointer past the ends of the scale. With a range of 0 to 10, 2.5 gives 0.25 and
// 12 gives 1.
double fraction(int row, float value) {
    const ParameterSpec& spec = kParameterTable[row];
    double f = (value - spec.minimum) / (spec.maximum - spec.minimum);
    return f < 0 ? 0 : (f > 1 ? 1 : f);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Starts a fresh subpath, so that no line is drawn from an earlier current point to the first
    // arc. The straight sides need no calls of their own, since cairo_arc joins each corner to the
    // end of the one before.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Text centred on x, its baseline at y, with extra space between letters.
void spacedText(cairo_t* cr, const char* text, double x, double y, double spacing) {
    double width = 0;
    // A one-letter string, refilled for each byte of the text. Text must therefore be plain ASCII,
    // as a longer UTF-8 character would be cut into pieces.
    char letter[2] = {0, 0};
    cairo_text_extents_t extents;
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        letter[0] = text[i];
        cairo_text_extents(cr, letter, &extents);
        // Spacing goes between letters only, so the last one adds none: three letters count two
        // gaps. Counting a third would push the text half a gap to the left of centre.
        width += extents.x_advance + (i + 1 < length ? spacing : 0);
    }
    double at = x - width / 2;
    for (std::size_t i = 0; i < length; ++i) {
        letter[0] = text[i];
        cairo_text_extents(cr, letter, &extents);
        cairo_move_to(cr, at, y);
        cairo_show_text(cr, letter);
        at += extents.x_advance + spacing;
    }
}

// Lettering engraved in the lacquer: dark, with a light edge below.
void engraved(cairo_t* cr, const char* text, double x, double y, double spacing) {
    // The light copy goes first and one unit lower, so that the dark copy covers all of it but a
    // thin lower edge.
    cairo_set_source_rgba(cr, 1.0, 206 / 255.0, 160 / 255.0, 0.45);
    spacedText(cr, text, x, y + 1, spacing);
    source(cr, kEngraving);
    spacedText(cr, text, x, y, spacing);
}

void screw(cairo_t* cr, double cx, double cy, double degrees) {
    cairo_new_path(cr); // text leaves a current point that a path would start from
    // The gradient's inner circle sits up and to the left of the centre, which puts the highlight
    // there, as if lit from above. The knob caps, brass centres, switch ball and lens are shaded
    // the same way.
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 1.3, cy - 2, 0, cx, cy, 7);
    stop(p, 0, hex(0xf2efe8));
    stop(p, 1, hex(0x8d877e));
    cairo_arc(cr, cx, cy, 6.5, 0, 2 * kPi);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    // cairo_set_source took its own reference to the pattern, so this gives up only ours. The same
    // pairing follows every gradient in the drawing code, and without it each redraw would leak
    // patterns.
    cairo_pattern_destroy(p);
    source(cr, kLacquerEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // Half the slot's length along its angle, taken both ways from the centre. With the round caps
    // it reaches 4.2 + 0.8 = 5 units, inside the head's 6.5.
    const double a = degrees * kPi / 180, dx = 4.2 * std::cos(a), dy = 4.2 * std::sin(a);
    cairo_move_to(cr, cx - dx, cy - dy);
    cairo_line_to(cr, cx + dx, cy + dy);
    source(cr, hex(0x5b5148));
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

void enclosure(cairo_t* cr) {
    // The face is the pedal's top: the window's corners show the lacquer's
    // darkest edge rather than a colour of their own.
    source(cr, kLacquerEdge);
    // Fills everything within the clip, so this must come before any other drawing.
    cairo_paint(cr);
    cairo_pattern_t* lacquer = cairo_pattern_create_linear(0, 0, 0, kFaceHeight);
    stop(lacquer, 0, kLacquerTop);
    stop(lacquer, 1, kLacquerBottom);
    // The half-unit inset puts the one-unit outline over exactly 0 to 1, so it isn't cut off at
    // the border.
    roundedRect(cr, 0.5, 0.5, kFaceWidth - 1, kFaceHeight - 1, 16);
    cairo_set_source(cr, lacquer);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(lacquer);
    source(cr, kLacquerEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // A highlight that fades out by mid-height and a shadow that grows from there to the bottom.
    // The stroke is 3 wide and centred 2.5 in, so it covers 1 to 4, right inside the outline.
    cairo_pattern_t* bevel = cairo_pattern_create_linear(0, 0, 0, kFaceHeight);
    stop(bevel, 0, hex(0xf3a36f), 0.55);
    stop(bevel, 0.5, hex(0xf3a36f), 0);
    stop(bevel, 1, hex(0x3a1206), 0.5);
    roundedRect(cr, 2.5, 2.5, kFaceWidth - 5, kFaceHeight - 5, 14);
    cairo_set_source(cr, bevel);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_pattern_destroy(bevel);

    // The sunk panel line round the controls.
    roundedRect(cr, 16, 48, kFaceWidth - 32, 214, 10);
    source(cr, hex(0x5e2410), 0.55);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    // The light line, slightly lower and to the right of the dark one, makes the groove look sunk,
    // as the light edge does for the lettering.
    roundedRect(cr, 17, 49.5, kFaceWidth - 32, 214, 10);
    source(cr, hex(0xf6b487), 0.35);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    screw(cr, 18, 18, 30);
    screw(cr, kFaceWidth - 18, 18, 100);
    screw(cr, 18, kFaceHeight - 18, 160);
    screw(cr, kFaceWidth - 18, kFaceHeight - 18, 65);

    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 22);
    engraved(cr, "fernwick", kFaceWidth / 2.0, 34, 4);
}

// Angle of a fraction of travel, in radians from 3 o'clock, clockwise.
double travelAngle(double f) { return (-kSweep / 2 + kSweep * f - 90) * kPi / 180; }

// Draws one rotary control, from the printed scale up to the brass centre. lit only brightens the
// middle of the cap; the value only turns the pointer.
void knob(cairo_t* cr, int row, float value, bool lit) {
    cairo_new_path(cr);
    const double cx = kPlaces[row].x, cy = kPlaces[row].y;
    // The printed scale: a tick per unit of the knob's numbers (every 6 dB
    // for the level), longer at both ends.
    const ParameterSpec& spec = kParameterTable[row];
    const double unit = row == kLevel ? 6.0 : 1.0;
    // Rounded rather than cut off, so that a float range a hair under a whole number doesn't lose
    // its last tick. A range of 10 at one unit per tick gives ticks = 10, and the loop draws 11
    // marks, both ends included.
    const int ticks = static_cast<int>(std::lround((spec.maximum - spec.minimum) / unit));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 1.6);
    for (int tick = 0; tick <= ticks; ++tick) {
        // Fraction 0 gives -225 degrees, at the lower left, 0.5 gives -90, straight up, and 1
        // gives 45, at the lower right. Face y grows downwards, so adding the sine makes growing
        // angles run clockwise.
        const double t = travelAngle(static_cast<double>(tick) / ticks);
        // The level's 0 dB mark is long too. The exact comparison holds because small whole
        // numbers are exact in floating point: a minimum of -24 would reach 0.0 at tick 4.
        const bool major = tick == 0 || tick == ticks || (row == kLevel && spec.minimum + tick * unit == 0.0);
        const double r0 = major ? 30.5 : 32;
        cairo_move_to(cr, cx + r0 * std::cos(t), cy + r0 * std::sin(t));
        cairo_line_to(cr, cx + 35 * std::cos(t), cy + 35 * std::sin(t));
    }
    source(cr, kCream, 0.85);
    cairo_stroke(cr);

    // A soft shadow, 1.5 units low. The skirt drawn over it has the same radius and leaves just a
    // crescent showing below.
    cairo_arc(cr, cx, cy + 1.5, kKnobRadius, 0, 2 * kPi);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
    cairo_fill(cr);

    // The cap, of radius 19, later hides the inner 73% of this circle, so of the gradient only the
    // outer part shows.
    cairo_pattern_t* skirt = cairo_pattern_create_radial(cx, cy, 0, cx, cy, kKnobRadius);
    stop(skirt, 0.6, hex(0x2a170e));
    stop(skirt, 0.92, kWalnut);
    stop(skirt, 1, hex(0x1c0e07));
    cairo_arc(cr, cx, cy, kKnobRadius, 0, 2 * kPi);
    cairo_set_source(cr, skirt);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(skirt);
    cairo_set_source_rgb(cr, 0x1e / 255.0, 0x10 / 255.0, 0x0a / 255.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    cairo_pattern_t* cap = cairo_pattern_create_radial(cx - 3, cy - 5.5, 0, cx, cy, 21);
    stop(cap, 0, lit ? hex(0x7a5240) : hex(0x6a4432));
    stop(cap, 1, hex(0x2b190f));
    cairo_arc(cr, cx, cy, 19, 0, 2 * kPi);
    cairo_set_source(cr, cap);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(cap);
    cairo_set_source_rgb(cr, 0x24 / 255.0, 0x14 / 255.0, 0x0c / 255.0);
    cairo_stroke(cr);

    // The pointer uses the same angle function as the ticks, so it lines up with the scale: at
    // half travel it runs from 8 to 24 units straight above the centre. Its round ends, left on
    // since the ticks, reach 25.5, still inside the skirt's 26.
    const double a = travelAngle(fraction(row, value));
    cairo_move_to(cr, cx + 8 * std::cos(a), cy + 8 * std::sin(a));
    cairo_line_to(cr, cx + 24 * std::cos(a), cy + 24 * std::sin(a));
    source(cr, kCream);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);

    cairo_pattern_t* brass = cairo_pattern_create_radial(cx - 1.2, cy - 1.8, 0, cx, cy, 6.5);
    stop(brass, 0, hex(0xf4dea0));
    stop(brass, 1, kBrass);
    cairo_arc(cr, cx, cy, 6, 0, 2 * kPi);
    cairo_set_source(cr, brass);
    cairo_fill(cr);
    cairo_pattern_destroy(brass);
}

// Adds a closed hexagon to the path without painting it. The corners start at 30 degrees, so the
// points face up and down and the flat sides left and right.
void hexagon(cairo_t* cr, double cx, double cy, double r) {
    for (int k = 0; k < 6; ++k) {
        const double a = (60.0 * k + 30) * kPi / 180;
        if (k == 0)
            cairo_move_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
        else
            cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
    }
    cairo_close_path(cr);
}

// Only sets the source, leaving the current path alone, so the caller can build its circle first
// and fill it afterwards. The gradient reaches out to 1.6 r, so a ball of radius r never gets as
// dark as the last stop.
void chrome(cairo_t* cr, double cx, double cy, double r) {
    cairo_pattern_t* p = cairo_pattern_create_radial(cx - 0.24 * r, cy - 0.36 * r, 0, cx, cy, 1.6 * r);
    stop(p, 0, hex(0xffffff));
    stop(p, 0.5, hex(0xc9c4bb));
    stop(p, 1, hex(0x6f6961));
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
}

void toggle(cairo_t* cr, bool on) {
    cairo_new_path(cr);
    const double cx = kPlaces[kBright].x, cy = kPlaces[kBright].y;
    // The bat points up when the switch is on.
    const double tipY = on ? cy - 20 : cy + 20;
    hexagon(cr, cx, cy, 12);
    cairo_pattern_t* nut = cairo_pattern_create_linear(cx - 12, cy - 12, cx + 12, cy + 12);
    stop(nut, 0, hex(0xece8e0));
    stop(nut, 1, hex(0x8a847b));
    cairo_set_source(cr, nut);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(nut);
    cairo_set_source_rgb(cr, 0x4a / 255.0, 0x40 / 255.0, 0x38 / 255.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 7, 0, 2 * kPi);
    cairo_set_source_rgb(cr, 0x2d / 255.0, 0x27 / 255.0, 0x22 / 255.0);
    cairo_fill(cr);

    // Runs across the bat from edge to edge, matching the 6-unit line width below, so that the
    // flat line looks like a round rod. The two widths must change together.
    cairo_pattern_t* bat = cairo_pattern_create_linear(cx - 3, 0, cx + 3, 0);
    stop(bat, 0, hex(0x9c968d));
    stop(bat, 0.45, hex(0xf7f5f0));
    stop(bat, 1, hex(0x8a847b));
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx, tipY);
    cairo_set_source(cr, bat);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
    cairo_pattern_destroy(bat);
    cairo_arc(cr, cx, tipY, 4.5, 0, 2 * kPi);
    chrome(cr, cx, tipY, 4.5);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0x4a / 255.0, 0x40 / 255.0, 0x38 / 255.0);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);

    // ON and OFF printed above and below the switch.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 8);
    engraved(cr, "ON", cx + 24, cy - 15, 0.5);
    engraved(cr, "OFF", cx + 24, cy + 21, 0.5);
}

// The light beneath the plate: lit amber while the bright capacitor is in.
void led(cairo_t* cr, bool on) {
    cairo_new_path(cr);
    const double cx = kFaceWidth / 2.0, cy = 318;
    if (on) {
        // The halo comes before the lens, which covers its middle; what remains visible is the
        // ring between 5.5 and 11 units, fading to nothing.
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 3, cx, cy, 11);
        stop(glow, 0, hex(0xffb13a), 0.7);
        stop(glow, 1, hex(0xffb13a), 0);
        cairo_arc(cr, cx, cy, 11, 0, 2 * kPi);
        cairo_set_source(cr, glow);
        cairo_fill(cr);
        cairo_pattern_destroy(glow);
    }
    cairo_pattern_t* lens = cairo_pattern_create_radial(cx - 1.5, cy - 2, 0, cx, cy, 6.5);
    if (on) {
        stop(lens, 0, hex(0xfff3c0));
        stop(lens, 0.45, hex(0xffb13a));
        stop(lens, 1, hex(0xc4420e));
    } else {
        stop(lens, 0, hex(0x7a3a2a));
        stop(lens, 1, hex(0x2e0f08));
    }
    cairo_arc(cr, cx, cy, 5.5, 0, 2 * kPi);
    cairo_set_source(cr, lens);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(lens);
    cairo_set_source_rgb(cr, 0x3a / 255.0, 0x20 / 255.0, 0x16 / 255.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void plate(cairo_t* cr, const FaceState& state) {
    cairo_new_path(cr);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, kPlateY, 0, kPlateY + kPlateH);
    stop(p, 0, kCream);
    stop(p, 1, kCreamShade);
    roundedRect(cr, kPlateX + 0.5, kPlateY + 0.5, kPlateW, kPlateH, 4);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
    cairo_set_source_rgb(cr, 0x7a / 255.0, 0x3a / 255.0, 0x1a / 255.0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // The control being dragged, else the one under the pointer, else the
    // one with the keyboard's focus, reads out its value here.
    const int shown = state.dragging >= 0 ? state.dragging : (state.hover >= 0 ? state.hover : state.focus);
    // Both buffers are filled by length-limited calls, so a long name or value is cut short rather
    // than overrunning.
    char text[64];
    if (shown >= 0) {
        char value[24];
        formatValue(shown, state.values[shown], value, sizeof value);
        std::snprintf(text, sizeof text, "%s  %s", kPortText[shown].name, value);
    } else {
        std::snprintf(text, sizeof text, "Valve Preamp");
    }
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 14);
    // Same trick as the engraved lettering, a light copy one unit lower under the dark one, but in
    // the plate's own colours.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.6);
    spacedText(cr, text, kFaceWidth / 2.0, kPlateY + 21 + 1, 2);
    cairo_set_source_rgb(cr, 0x6a / 255.0, 0x33 / 255.0, 0x18 / 255.0);
    spacedText(cr, text, kFaceWidth / 2.0, kPlateY + 21, 2);
}

void focusRing(cairo_t* cr, int row) {
    cairo_new_path(cr);
    const double cx = kPlaces[row].x, cy = kPlaces[row].y;
    cairo_set_line_width(cr, 1.5);
    // A dash count of 0 turns dashing off, so the ring is solid whatever the context held before.
    cairo_set_dash(cr, nullptr, 0, 0);
    source(cr, kCream, 0.9);
    // The switch gets a box of the same 40 by 60 that controlAt accepts. A knob's ring lies beyond
    // its ticks, which end at 35.
    if (isSwitch(row))
        roundedRect(cr, cx - 20, cy - 30, 40, 60, 6);
    else
        cairo_arc(cr, cx, cy, 38.5, 0, 2 * kPi);
    cairo_stroke(cr);
}

// The hovered control's description from the plug-in's Turtle, in a box
// beside the pointer's control, word-wrapped.
void tooltip(cairo_t* cr, int row) {
    cairo_new_path(cr);
    const char* comment = kPortText[row].comment;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    constexpr double kMaxWidth = 200, kLine = 14, kPad = 7;
    // Break into lines of at most kMaxWidth, between words.
    const char* lines[12];
    std::size_t lengths[12];
    int count = 0;
    const char* start = comment;
    while (*start && count < 12) {
        std::size_t taken = 0; // the line so far: whole words
        for (;;) {
            // Tries the line with one more word: next skips the spaces after the words taken so
            // far, then runs to the end of the following word.
            std::size_t next = taken;
            while (start[next] == ' ')
                ++next;
            while (start[next] && start[next] != ' ')
                ++next;
            // Nothing was added, which happens only at the end of the text, so what has been taken
            // is the last line.
            if (next == taken)
                break;
            // cairo measures terminated strings, so the trial line is copied out first, at most
            // 255 bytes of it. The whole line is measured each time, spaces included, not just the
            // new word.
            char piece[256];
            const std::size_t n = next < sizeof piece - 1 ? next : sizeof piece - 1;
            std::memcpy(piece, start, n);
            piece[n] = 0;
            cairo_text_extents_t e;
            cairo_text_extents(cr, piece, &e);
            // The word that goes over the limit is left for the next line: 190 units that would
            // grow to 215 stay at 190. A first word is taken however wide it is, since otherwise
            // the line would be empty and the outer loop would never move on.
            if (e.x_advance > kMaxWidth && taken > 0)
                break;
            taken = next;
        }
        lines[count] = start;
        lengths[count] = taken;
        ++count;
        start += taken;
        while (*start == ' ')
            ++start;
    }
    // The box is fitted to the widest finished line, so short descriptions get a narrow box and a
    // single word over the limit still fits inside.
    double width = 0;
    for (int i = 0; i < count; ++i) {
        char piece[256];
        const std::size_t n = lengths[i] < sizeof piece - 1 ? lengths[i] : sizeof piece - 1;
        std::memcpy(piece, lines[i], n);
        piece[n] = 0;
        cairo_text_extents_t e;
        cairo_text_extents(cr, piece, &e);
        if (e.x_advance > width)
            width = e.x_advance;
    }
    // Three lines give 3 * 14 + 14 - 3 = 53 units of height. Their baselines fall 16, 30 and 44
    // below the top, which leaves 9 under the last.
    const double w = width + 2 * kPad, h = count * kLine + 2 * kPad - 3;
    double x = kPlaces[row].x - w / 2;
    double y = kPlaces[row].y + 40;
    // Centred under the control, then moved in to keep 6 units from either side of the face. The
    // right-hand check comes last and has the final word.
    if (x < 6)
        x = 6;
    if (x + w > kFaceWidth - 6)
        x = kFaceWidth - 6 - w;
    roundedRect(cr, x + 1, y + 2, w, h, 4);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
    cairo_fill(cr);
    roundedRect(cr, x + 0.5, y + 0.5, w, h, 4);
    cairo_set_source_rgb(cr, 0xfa / 255.0, 0xf4 / 255.0, 0xe4 / 255.0);
    cairo_fill_preserve(cr);
    source(cr, kLacquerEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0x2a / 255.0, 0x16 / 255.0, 0x0c / 255.0);
    for (int i = 0; i < count; ++i) {
        char piece[256];
        const std::size_t n = lengths[i] < sizeof piece - 1 ? lengths[i] : sizeof piece - 1;
        std::memcpy(piece, lines[i], n);
        piece[n] = 0;
        cairo_move_to(cr, x + kPad, y + kPad + 9 + i * kLine);
        cairo_show_text(cr, piece);
    }
}

} // namespace

// Takes a point in the same face units as the drawing and gives the row there, or -1. Knobs answer
// within 36 units, ticks included, and the switch within its box. Centres are at least 90 apart,
// so no two areas overlap and the search order doesn't matter. At (150, 120) the point is 28 below
// the second knob, giving 1; at (60, 130) it is 38 below the first, giving -1.
int controlAt(double x, double y) {
    for (int row = 0; row < static_cast<int>(kControlCount); ++row) {
        const double dx = x - kPlaces[row].x, dy = y - kPlaces[row].y;
        if (isSwitch(row) ? (dx * dx < 20 * 20 && dy * dy < 30 * 30) : dx * dx + dy * dy <= 36 * 36)
            return row;
    }
    return -1;
}

// Writes the value as the plate shows it, cut to size bytes with the terminator. The level has its
// sign and unit, so 6 reads "+6.0 dB"; other knobs have one decimal. Adding 0.0 turns a negative
// zero into a plain one, which would otherwise print with a minus sign.
void formatValue(int row, float value, char* text, unsigned size) {
    if (isSwitch(row))
        std::snprintf(text, size, "%s", switchPosition(value) > 0.5f ? "on" : "off");
    else if (row == kLevel)
        std::snprintf(text, size, "%+.1f dB", static_cast<double>(value) + 0.0);
    else
        std::snprintf(text, size, "%.1f", static_cast<double>(value) + 0.0);
}

void drawFace(cairo_t* cr, const FaceState& state) {
    // Paired with the restore at the end, so the colours, line widths, dashes and fonts set on the
    // way don't reach the caller's later drawing.
    cairo_save(cr);
    enclosure(cr);
    for (int row = 0; row < static_cast<int>(kControlCount); ++row) {
        const double cx = kPlaces[row].x, cy = kPlaces[row].y;
        // The plate text and the light use this same 0.5 threshold, so the bat, the word and the
        // light agree. A knob stays lit while dragged, even once the pointer has left it.
        if (isSwitch(row))
            toggle(cr, switchPosition(state.values[row]) > 0.5f);
        else
            knob(cr, row, state.values[row], row == state.hover || row == state.dragging);
        char name[16];
        // A copy, because the capitals are made in place and the plate still shows the name as the
        // table spells it. It holds 15 characters; a longer name is cut.
        std::snprintf(name, sizeof name, "%s", kPortText[row].name);
        for (char* c = name; *c; ++c)
            if (*c >= 'a' && *c <= 'z')
                *c = static_cast<char>(*c - 'a' + 'A');
        // Set again for every control, since the enclosure's title and the switch's ON and OFF
        // leave other sizes behind.
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 11);
        engraved(cr, name, cx, cy + kNameOffset, 1.5);
    }
    if (state.focus >= 0)
        focusRing(cr, state.focus);
    plate(cr, state);
    led(cr, switchPosition(state.values[kBright]) > 0.5f);
    // Last, because the box of a lower control can reach down over the plate: it starts at 194 +
    // 40 = 234, and three lines take it to 287, past the plate's top at 272. Keyboard focus alone
    // doesn't bring it up.
    if (state.tooltip && state.hover >= 0)
        tooltip(cr, state.hover);
    cairo_restore(cr);
}

} // namespace fernwick::ui
