#!/usr/bin/python3
"""Draws the pedals' pictures as SVG files, one per picture, into a folder.

    draw_artwork.py OUT_DIR

The make step turns each OUT_DIR/NAME.svg into bundle/modgui/img/NAME.png with
rsvg-convert. The bundle's two pedals, the preamp's and the cabinet's, are of
one family: the same enclosure, screws, knobs, light, footswitch and jacks,
each enclosure in its own finish. The sizes here are the ones the
stylesheets lay out:

    enclosure.png   300 x 420   the preamp's body, no text (the template writes it)
    knob-tone.png   101 frames of 72 x 72 side by side, the pointer from 7 to 5 o'clock
    knob-gain.png   111 frames, the same knob
    knob-level.png  85 frames, the same knob
    enclosure-cabinet.png   300 x 420, the cabinet's body: the same enclosure in
                    green, two loudspeakers engraved beside its knob
    knob-level-cabinet.png  73 frames, the same knob, the cabinet's Level
    window-cabinet.png      220 x 34, the window the cabinet's selector shows its
                    choice in, a pointer at its right
    toggle.png      2 frames of 40 x 56, off (lever down) then on (lever up)
    led.png         2 frames of 22 x 22, off then lit
    footswitch.png  64 x 64
    jack-in.png     36 x 28, barrel to the left (the input, left of the body)
    jack-out.png    36 x 28, barrel to the right

Each knob's film has one frame per step of its control, as rangeSteps in
fernwick.ttl and cabinet.ttl count them (both ends included), since the board turns a film
knob one frame at a time: a film with fewer frames would leave the control
between its steps. Each prints its own scale around the knob.

Only shapes and gradients, no fonts, so rsvg-convert draws the same pictures
everywhere. The knob's body is round and only the pointer turns, so the
frames compress well.
"""

import math
import os
import sys

BODY_W, BODY_H = 300, 420
KNOB = 72
SWEEP = 270.0  # degrees from minimum to maximum, centred on 12 o'clock
TOGGLE_W, TOGGLE_H = 40, 56
LED = 22
FOOTSWITCH = 64
JACK_W, JACK_H = 36, 28

WINDOW_W, WINDOW_H = 220, 34


class Finish:
    """An enclosure's colours: its lacquer from top to bottom and at the edge,
    the bevel's light and shade, the sunk panel line's shade and light, and
    the rim of the cream plate."""

    def __init__(self, top, bottom, edge, bevel_light, bevel_shade, line_shade, line_light, plate_rim):
        self.top, self.bottom, self.edge = top, bottom, edge
        self.bevel_light, self.bevel_shade = bevel_light, bevel_shade
        self.line_shade, self.line_light, self.plate_rim = line_shade, line_light, plate_rim


# The preamp: a warm brick-orange lacquer. The cabinet: a deep bottle green.
PREAMP = Finish("#c4622f", "#94401d", "#6a2a12", "#f3a36f", "#3a1206", "#5e2410", "#f6b487", "#7a3a1a")
CABINET = Finish("#2f6a55", "#173f32", "#0b2219", "#8fd6bb", "#021510", "#071d15", "#92d8bd", "#173f32")

CREAM = "#efe2c4"
CREAM_SHADE = "#d8c59c"
WALNUT = "#3a2216"
BRASS = "#c9a35a"


def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}</svg>\n')


def f(x):
    """A coordinate with two decimals at most, so the files stay stable."""
    return f"{x:.2f}".rstrip("0").rstrip(".")


def screw(cx, cy, angle, finish):
    a = math.radians(angle)
    dx, dy = 4.2 * math.cos(a), 4.2 * math.sin(a)
    return (f'<circle cx="{cx}" cy="{cy}" r="6.5" fill="url(#screw)" stroke="{finish.edge}" '
            f'stroke-width="1"/>\n'
            f'<line x1="{f(cx - dx)}" y1="{f(cy - dy)}" x2="{f(cx + dx)}" y2="{f(cy + dy)}" '
            f'stroke="#5b5148" stroke-width="1.6" stroke-linecap="round"/>\n')


def enclosure(finish, decoration=""):
    """The body in FINISH, with DECORATION (SVG drawn over the lacquer, inside
    the panel) between the panel line and the plate."""
    body = f'''<defs>
<linearGradient id="lacquer" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="{finish.top}"/><stop offset="1" stop-color="{finish.bottom}"/>
</linearGradient>
<linearGradient id="bevel" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="{finish.bevel_light}" stop-opacity="0.55"/>
<stop offset="0.5" stop-color="{finish.bevel_light}" stop-opacity="0"/>
<stop offset="1" stop-color="{finish.bevel_shade}" stop-opacity="0.5"/>
</linearGradient>
<linearGradient id="plate" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="{CREAM}"/><stop offset="1" stop-color="{CREAM_SHADE}"/>
</linearGradient>
<radialGradient id="screw" cx="0.4" cy="0.35" r="0.7">
<stop offset="0" stop-color="#f2efe8"/><stop offset="1" stop-color="#8d877e"/>
</radialGradient>
</defs>
<rect x="0.5" y="0.5" width="{BODY_W - 1}" height="{BODY_H - 1}" rx="16" fill="url(#lacquer)" stroke="{finish.edge}"/>
<rect x="2.5" y="2.5" width="{BODY_W - 5}" height="{BODY_H - 5}" rx="14" fill="none" stroke="url(#bevel)" stroke-width="3"/>
'''
    # A sunk panel line around the controls, and the cream plate that carries
    # the label.
    body += (f'<rect x="16" y="48" width="{BODY_W - 32}" height="214" rx="10" fill="none" '
             f'stroke="{finish.line_shade}" stroke-opacity="0.55" stroke-width="1.5"/>\n'
             f'<rect x="17" y="49.5" width="{BODY_W - 32}" height="214" rx="10" fill="none" '
             f'stroke="{finish.line_light}" stroke-opacity="0.35" stroke-width="1"/>\n')
    body += decoration
    body += (f'<rect x="40" y="272" width="{BODY_W - 80}" height="30" rx="4" fill="url(#plate)" '
             f'stroke="{finish.plate_rim}" stroke-width="1"/>\n')
    for cx, cy, angle in ((18, 18, 30), (BODY_W - 18, 18, 100), (18, BODY_H - 18, 160),
                          (BODY_W - 18, BODY_H - 18, 65)):
        body += screw(cx, cy, angle, finish)
    return svg(BODY_W, BODY_H, body)


def loudspeaker(cx, cy, finish):
    """A loudspeaker engraved in the lacquer, seen from the front: its frame,
    surround, cone (a ring at each third) and dust cap, lit from above."""
    # The cone sinks towards the dust cap: a shade that deepens inwards.
    out = (f'<circle cx="{cx}" cy="{cy}" r="30" fill="{finish.line_shade}" fill-opacity="0.18"/>\n'
           f'<circle cx="{cx}" cy="{cy}" r="21" fill="{finish.line_shade}" fill-opacity="0.12"/>\n')
    for r, width, opacity in ((34, 1.8, 0.85), (30, 1.2, 0.7), (21, 1, 0.55), (13, 1, 0.55)):
        out += (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{finish.line_shade}" '
                f'stroke-opacity="{opacity}" stroke-width="{width}"/>\n'
                f'<circle cx="{cx}" cy="{cy + 1}" r="{r}" fill="none" stroke="{finish.line_light}" '
                f'stroke-opacity="{opacity * 0.4:.2f}" stroke-width="1"/>\n')
    out += (f'<circle cx="{cx}" cy="{cy}" r="7" fill="{finish.line_shade}" fill-opacity="0.5"/>\n'
            f'<circle cx="{cx}" cy="{cy + 1}" r="7" fill="none" stroke="{finish.line_light}" '
            f'stroke-opacity="0.3" stroke-width="1"/>\n')
    # The frame's four bolts.
    for k in range(4):
        a = math.radians(45 + 90 * k)
        out += (f'<circle cx="{f(cx + 32 * math.cos(a))}" cy="{f(cy + 32 * math.sin(a))}" r="1.8" '
                f'fill="{finish.line_shade}" fill-opacity="0.8"/>\n')
    return out


def cabinet_enclosure():
    # The two loudspeakers stand left and right of the Level knob, which is
    # at (150, 178); the selector's window is above them.
    return enclosure(CABINET, loudspeaker(62, 178, CABINET) + loudspeaker(BODY_W - 62, 178, CABINET))


def window():
    """The selector's window: a dark glass sunk in the lacquer, its bezel
    catching the light below, and a cream pointer at its right that says it
    opens a list."""
    w, h = WINDOW_W, WINDOW_H
    body = f'''<defs>
<linearGradient id="glass" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#0a1512"/><stop offset="1" stop-color="#1a2c26"/>
</linearGradient>
<linearGradient id="bezel" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#000" stop-opacity="0.55"/><stop offset="1" stop-color="{CABINET.line_light}" stop-opacity="0.45"/>
</linearGradient>
</defs>
<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="6" fill="url(#glass)" stroke="url(#bezel)" stroke-width="1"/>
<rect x="3" y="3" width="{w - 6}" height="{h / 2 - 3}" rx="4" fill="#ffffff" fill-opacity="0.05"/>
<line x1="{w - 30}" y1="7" x2="{w - 30}" y2="{h - 7}" stroke="{CREAM}" stroke-opacity="0.25" stroke-width="1"/>
<polygon points="{w - 21},{h / 2 - 3} {w - 9},{h / 2 - 3} {w - 15},{h / 2 + 4}" fill="{CREAM}" fill-opacity="0.85"/>
'''
    return svg(w, h, body)


class Film:
    """A kind of knob: its control's range and steps, and its printed scale
    (the values ticked, the longer ones among them)."""

    def __init__(self, minimum, maximum, steps, ticks, long_ticks):
        self.minimum, self.maximum, self.frames = minimum, maximum, steps
        self.ticks, self.long_ticks = ticks, long_ticks

    def share(self, value):
        return (value - self.minimum) / (self.maximum - self.minimum)


FILMS = {
    # Bass, Mid, Treble: 0 to 10 in tenths, a tick per number, longer at 0, 5 and 10.
    "knob-tone": Film(0, 10, 101, range(0, 11), (0, 5, 10)),
    # Gain: 0 to 11 in tenths; the tick at 10 is long, where the boost starts.
    "knob-gain": Film(0, 11, 111, range(0, 12), (0, 5, 10, 11)),
    # Level: -30 to +12 dB in half decibels, a tick every 6 dB, longer at the ends and 0 dB.
    "knob-level": Film(-30, 12, 85, range(-30, 13, 6), (-30, 0, 12)),
    # The cabinet's Level: -24 to +12 dB in half decibels, a tick every 6 dB,
    # longer at the ends and 0 dB.
    "knob-level-cabinet": Film(-24, 12, 73, range(-24, 13, 6), (-24, 0, 12)),
}


def knob_frame(film, index, x0):
    c = KNOB / 2
    angle = -SWEEP / 2 + SWEEP * index / (film.frames - 1)
    a = math.radians(angle - 90)
    out = f'<g transform="translate({x0} 0)">\n'
    for tick in film.ticks:
        t = math.radians(-SWEEP / 2 + SWEEP * film.share(tick) - 90)
        r0 = 30.5 if tick in film.long_ticks else 32
        x1, y1 = c + r0 * math.cos(t), c + r0 * math.sin(t)
        x2, y2 = c + 35 * math.cos(t), c + 35 * math.sin(t)
        out += (f'<line x1="{f(x1)}" y1="{f(y1)}" x2="{f(x2)}" y2="{f(y2)}" stroke="{CREAM}" '
                f'stroke-opacity="0.85" stroke-width="1.6" stroke-linecap="round"/>\n')
    out += (f'<circle cx="{c}" cy="{c + 1.5}" r="26" fill="#000" fill-opacity="0.35"/>\n'
            f'<circle cx="{c}" cy="{c}" r="26" fill="url(#skirt)" stroke="#1e100a" stroke-width="1"/>\n'
            f'<circle cx="{c}" cy="{c}" r="19" fill="url(#cap)" stroke="#24140c" stroke-width="1"/>\n'
            f'<circle cx="{c}" cy="{c}" r="6" fill="url(#brass)"/>\n')
    px1, py1 = c + 8 * math.cos(a), c + 8 * math.sin(a)
    px2, py2 = c + 24 * math.cos(a), c + 24 * math.sin(a)
    out += (f'<line x1="{f(px1)}" y1="{f(py1)}" x2="{f(px2)}" y2="{f(py2)}" stroke="{CREAM}" '
            f'stroke-width="3" stroke-linecap="round"/>\n</g>\n')
    return out


def knob(film):
    body = f'''<defs>
<radialGradient id="skirt" cx="0.5" cy="0.5" r="0.5">
<stop offset="0.6" stop-color="#2a170e"/><stop offset="0.92" stop-color="{WALNUT}"/>
<stop offset="1" stop-color="#1c0e07"/>
</radialGradient>
<radialGradient id="cap" cx="0.42" cy="0.35" r="0.75">
<stop offset="0" stop-color="#6a4432"/><stop offset="1" stop-color="#2b190f"/>
</radialGradient>
<radialGradient id="brass" cx="0.4" cy="0.35" r="0.7">
<stop offset="0" stop-color="#f4dea0"/><stop offset="1" stop-color="{BRASS}"/>
</radialGradient>
</defs>
'''
    for i in range(film.frames):
        body += knob_frame(film, i, i * KNOB)
    return svg(KNOB * film.frames, KNOB, body)


def toggle_frame(on, x0):
    cx = TOGGLE_W / 2
    cy = TOGGLE_H / 2
    tip_y = cy - 20 if on else cy + 20
    out = f'<g transform="translate({x0} 0)">\n'
    out += (f'<polygon points="{hexagon(cx, cy, 12)}" fill="url(#nut)" stroke="#4a4038" stroke-width="1"/>\n'
            f'<circle cx="{cx}" cy="{cy}" r="7" fill="#2d2722"/>\n'
            f'<line x1="{cx}" y1="{cy}" x2="{cx}" y2="{tip_y}" stroke="url(#bat)" stroke-width="6" '
            f'stroke-linecap="round"/>\n'
            f'<circle cx="{cx}" cy="{tip_y}" r="4.5" fill="url(#chrome)" stroke="#4a4038" stroke-width="0.8"/>\n'
            '</g>\n')
    return out


def hexagon(cx, cy, r):
    return " ".join(f"{f(cx + r * math.cos(math.radians(60 * k + 30)))},"
                    f"{f(cy + r * math.sin(math.radians(60 * k + 30)))}" for k in range(6))


CHROME_DEFS = '''<radialGradient id="chrome" cx="0.38" cy="0.32" r="0.8">
<stop offset="0" stop-color="#ffffff"/><stop offset="0.5" stop-color="#c9c4bb"/>
<stop offset="1" stop-color="#6f6961"/>
</radialGradient>
<linearGradient id="nut" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#ece8e0"/><stop offset="1" stop-color="#8a847b"/>
</linearGradient>
'''


def toggle():
    body = f'''<defs>
{CHROME_DEFS}<linearGradient id="bat" x1="0" y1="0" x2="1" y2="0">
<stop offset="0" stop-color="#9c968d"/><stop offset="0.45" stop-color="#f7f5f0"/>
<stop offset="1" stop-color="#8a847b"/>
</linearGradient>
</defs>
'''
    body += toggle_frame(False, 0) + toggle_frame(True, TOGGLE_W)
    return svg(2 * TOGGLE_W, TOGGLE_H, body)


def led():
    c = LED / 2
    body = '''<defs>
<radialGradient id="off" cx="0.4" cy="0.35" r="0.7">
<stop offset="0" stop-color="#7a3a2a"/><stop offset="1" stop-color="#2e0f08"/>
</radialGradient>
<radialGradient id="lit" cx="0.4" cy="0.35" r="0.7">
<stop offset="0" stop-color="#fff3c0"/><stop offset="0.45" stop-color="#ffb13a"/>
<stop offset="1" stop-color="#c4420e"/>
</radialGradient>
<radialGradient id="glow" cx="0.5" cy="0.5" r="0.5">
<stop offset="0.4" stop-color="#ffb13a" stop-opacity="0.7"/><stop offset="1" stop-color="#ffb13a" stop-opacity="0"/>
</radialGradient>
</defs>
'''
    for x0, fill in ((0, "off"), (LED, "lit")):
        if fill == "lit":
            body += f'<circle cx="{x0 + c}" cy="{c}" r="{c}" fill="url(#glow)"/>\n'
        body += (f'<circle cx="{x0 + c}" cy="{c}" r="6.5" fill="#3a2016"/>\n'
                 f'<circle cx="{x0 + c}" cy="{c}" r="5" fill="url(#{fill})"/>\n')
    return svg(2 * LED, LED, body)


def footswitch():
    c = FOOTSWITCH / 2
    body = f'''<defs>
{CHROME_DEFS}<radialGradient id="ring" cx="0.5" cy="0.5" r="0.5">
<stop offset="0.75" stop-color="#d8d3ca"/><stop offset="1" stop-color="#7d776f"/>
</radialGradient>
</defs>
<circle cx="{c}" cy="{c + 2}" r="29" fill="#000" fill-opacity="0.3"/>
<polygon points="{hexagon(c, c, 30)}" fill="url(#nut)" stroke="#4a4038" stroke-width="1"/>
<circle cx="{c}" cy="{c}" r="23" fill="url(#ring)" stroke="#5a544c" stroke-width="1"/>
<circle cx="{c}" cy="{c}" r="17" fill="url(#chrome)" stroke="#6f6961" stroke-width="1"/>
<circle cx="{c}" cy="{c}" r="11" fill="none" stroke="#8a847b" stroke-opacity="0.6" stroke-width="1"/>
'''
    return svg(FOOTSWITCH, FOOTSWITCH, body)


def jack(barrel_right):
    """A jack as it stands out of the body's side: BARREL_RIGHT for the
    output, on the body's right."""
    # The nut sits against the enclosure; the barrel points away from it.
    nut_x = 4 if barrel_right else JACK_W - 14
    barrel_x = 14 if barrel_right else 0
    cy = JACK_H / 2
    body = f'''<defs>
<linearGradient id="barrel" x1="0" y1="0" x2="0" y2="1">
<stop offset="0" stop-color="#8b857c"/><stop offset="0.4" stop-color="#f4f1ea"/>
<stop offset="1" stop-color="#6f6961"/>
</linearGradient>
</defs>
<rect x="{barrel_x}" y="{cy - 7}" width="22" height="14" rx="2" fill="url(#barrel)" stroke="#4a4038" stroke-width="1"/>
<rect x="{nut_x}" y="1" width="10" height="{JACK_H - 2}" rx="2" fill="url(#barrel)" stroke="#4a4038" stroke-width="1"/>
'''
    for k in range(1, 5):
        x = barrel_x + 4.4 * k
        body += (f'<line x1="{f(x)}" y1="{cy - 6}" x2="{f(x)}" y2="{cy + 6}" stroke="#5a544c" '
                 f'stroke-opacity="0.6" stroke-width="1"/>\n')
    return svg(JACK_W, JACK_H, body)


PICTURES = {
    "enclosure": lambda: enclosure(PREAMP),
    "enclosure-cabinet": cabinet_enclosure,
    "window-cabinet": window,
    **{name: (lambda film=film: knob(film)) for name, film in FILMS.items()},
    "toggle": toggle,
    "led": led,
    "footswitch": footswitch,
    "jack-in": lambda: jack(False),
    "jack-out": lambda: jack(True),
}


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, draw in PICTURES.items():
        with open(os.path.join(out, name + ".svg"), "w", encoding="utf-8") as file:
            file.write(draw())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
