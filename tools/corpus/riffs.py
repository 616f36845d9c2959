#!/usr/bin/env python3
"""Guitar riffs for the measurement corpus, written as standard MIDI files.

Each riff is played by a General MIDI guitar (nylon, steel, jazz, clean or
muted; never the overdriven ones, as the preamp makes the distortion), with
the synthesiser's reverb and chorus sends at zero so that what reaches the
preamp is a dry guitar, as from a DI box.

    riffs.py NAME OUTPUT.mid    write one riff
    riffs.py --list             name them, one a line

Standard library only; times are in beats of the riff's own tempo.
"""

import struct
import sys

# General MIDI programs, counted from 0.
NYLON, STEEL, JAZZ, CLEAN, MUTED = 24, 25, 26, 27, 28

TICKS_PER_BEAT = 480
CHANNEL = 0

_PITCH_CLASSES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name):
    """MIDI note number of a name like "E2" (the low E string), "F#4" or "Bb3"."""
    number = _PITCH_CLASSES[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        number += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + number


def chord(*names):
    """The strings of a chord shape, lowest first."""
    return [pitch(name) for name in names]


class Riff:
    """A one-track MIDI file being written: events placed in beats."""

    # Events at the same tick: controllers first, then the notes that end,
    # then those that start, so that a string struck again is not cut off.
    _CONTROL, _NOTE_OFF, _NOTE_ON = 0, 1, 2

    def __init__(self, program, tempo, tail=1.5):
        self.tempo = tempo  # beats per minute
        self.tail = tail  # beats of ringing after the last event
        self.events = []  # (tick, order, sequence, bytes)
        self.end = 0
        # Reverb and chorus sends off, full channel volume, expression up,
        # pitch bend centred and its range the General MIDI two semitones.
        for controller, value in ((91, 0), (93, 0), (7, 127), (11, 127), (101, 0), (100, 0), (6, 2), (38, 0)):
            self.control(0, controller, value)
        self._add(0, self._CONTROL, bytes([0xC0 | CHANNEL, program]))
        self.bend(0, 0.0)

    def _tick(self, beat):
        return round(beat * TICKS_PER_BEAT)

    def _add(self, beat, order, data):
        tick = self._tick(beat)
        self.events.append((tick, order, len(self.events), data))
        self.end = max(self.end, tick)

    def note(self, name_or_number, beat, length, velocity):
        number = pitch(name_or_number) if isinstance(name_or_number, str) else name_or_number
        self._add(beat, self._NOTE_ON, bytes([0x90 | CHANNEL, number, velocity]))
        self._add(beat + length, self._NOTE_OFF, bytes([0x80 | CHANNEL, number, 0]))

    def strum(self, strings, beat, length, velocity, down=True, spread=0.025):
        """A pick across the strings, `spread` beats from one to the next;
        an up-stroke starts at the top string and is a little softer."""
        order = strings if down else list(reversed(strings))
        for i, number in enumerate(order):
            start = beat + i * spread
            self.note(number, start, max(length - i * spread, 0.05), max(velocity - 4 * i, 1))

    def control(self, beat, controller, value):
        self._add(beat, self._CONTROL, bytes([0xB0 | CHANNEL, controller, value]))

    def bend(self, beat, semitones):
        """Pitch bend to `semitones` (within the two-semitone range)."""
        value = max(0, min(16383, 8192 + round(semitones / 2.0 * 8192)))
        self._add(beat, self._CONTROL, bytes([0xE0 | CHANNEL, value & 0x7F, value >> 7]))

    def ramp(self, begin, end, start_value, end_value, setter, steps=24):
        """`setter(beat, value)` at `steps` + 1 points from `begin` to `end`."""
        for i in range(steps + 1):
            fraction = i / steps
            setter(begin + (end - begin) * fraction, start_value + (end_value - start_value) * fraction)

    def expression_ramp(self, begin, end, start_value, end_value, steps=48):
        self.ramp(begin, end, start_value, end_value, lambda b, v: self.control(b, 11, round(v)), steps)

    def bend_ramp(self, begin, end, start_semitones, end_semitones, steps=12):
        self.ramp(begin, end, start_semitones, end_semitones, self.bend, steps)

    def smf(self):
        """The riff as a format-0 standard MIDI file."""
        track = bytearray()
        microseconds_per_beat = round(60_000_000 / self.tempo)
        track += _delta(0) + b"\xff\x51\x03" + microseconds_per_beat.to_bytes(3, "big")
        previous = 0
        for tick, _, _, data in sorted(self.events):
            track += _delta(tick - previous) + data
            previous = tick
        # At the end the strings are damped by hand: the channel volume comes
        # down over the tail, then every voice is stopped, so the rendering
        # ends where the riff does rather than when the soundfont's longest
        # release runs out.
        end = self.end + self._tick(self.tail)
        damping = []
        for i in range(17):
            tick = self.end + round((end - self.end) * i / 16)
            damping.append((tick, bytes([0xB0 | CHANNEL, 7, round(127 * (16 - i) / 16)])))
        damping.append((end, bytes([0xB0 | CHANNEL, 120, 0])))
        for tick, data in damping:
            track += _delta(tick - previous) + data
            previous = tick
        track += _delta(0) + b"\xff\x2f\x00"
        header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS_PER_BEAT)
        return header + b"MTrk" + struct.pack(">I", len(track)) + bytes(track)


def _delta(ticks):
    """A MIDI variable-length quantity."""
    groups = [ticks & 0x7F]
    ticks >>= 7
    while ticks:
        groups.append(0x80 | (ticks & 0x7F))
        ticks >>= 7
    return bytes(reversed(groups))


def lead_bend():
    """Single notes on a clean electric up the E minor pentatonic in the low
    position, a whole-tone bend held and let down, and a last note with
    vibrato."""
    riff = Riff(CLEAN, tempo=96)
    for beat, name, length in ((0, "E3", 0.5), (0.5, "G3", 0.5)):
        riff.note(name, beat, length, 100)
    riff.note("A3", 1.0, 2.0, 112)  # bent up to B3 and back
    riff.bend_ramp(1.25, 1.5, 0.0, 2.0)
    riff.bend_ramp(2.5, 2.75, 2.0, 0.0)
    for beat, name in ((3.0, "G3"), (3.5, "E3"), (4.0, "D3")):
        riff.note(name, beat, 0.5, 96)
    riff.note("E3", 4.5, 3.0, 108)
    # Vibrato: a quarter of a semitone either way, about five times a second.
    cycles = 8
    for i in range(cycles):
        start = 5.0 + i * 0.25
        riff.bend_ramp(start, start + 0.125, 0.0, 0.25, steps=4)
        riff.bend_ramp(start + 0.125, start + 0.25, 0.25, 0.0, steps=4)
    return riff


def open_chords():
    """Open G, C and D strummed on a steel-string guitar, down and up, then an
    E minor left to ring."""
    riff = Riff(STEEL, tempo=110)
    shapes = (
        chord("G2", "B2", "D3", "G3", "B3", "G4"),
        chord("C3", "E3", "G3", "C4", "E4"),
        chord("D3", "A3", "D4", "F#4"),
    )
    # Down, down-up, up, down-up across each bar.
    pattern = ((0.0, True, 100), (1.0, True, 92), (1.5, False, 78), (2.5, False, 80), (3.0, True, 94),
               (3.5, False, 76))
    for bar, shape in enumerate(shapes):
        for i, (beat, down, velocity) in enumerate(pattern):
            start = 4 * bar + beat
            following = pattern[i + 1][0] if i + 1 < len(pattern) else 4.0
            strings = shape if down else shape[-4:]
            riff.strum(strings, start, following - beat, velocity, down)
    riff.strum(chord("E2", "B2", "E3", "G3", "B3", "E4"), 12.0, 4.0, 104)
    return riff


def palm_mute():
    """Palm-muted power chords, eighths and gallops, accented on the beat."""
    riff = Riff(MUTED, tempo=120, tail=1.0)
    e5, g5, a5 = chord("E2", "B2"), chord("G2", "D3"), chord("A2", "E3")
    bars = (
        [e5] * 6 + [g5] * 2,
        [e5] * 6 + [a5] * 2,
    )
    for bar, chords in enumerate(bars):
        for i, shape in enumerate(chords):
            beat = 4 * bar + 0.5 * i
            riff.strum(shape, beat, 0.4, 112 if i % 2 == 0 else 88, spread=0.01)
    # A gallop: an eighth and two sixteenths, four times.
    for i in range(4):
        beat = 8.0 + i
        for offset, length in ((0.0, 0.4), (0.5, 0.2), (0.75, 0.2)):
            riff.strum(e5, beat + offset, length, 110 if offset == 0.0 else 90, spread=0.01)
    riff.strum(e5, 12.0, 1.0, 120, spread=0.01)
    return riff


def fade_out():
    """A jazz guitar's A minor seventh, then a D ninth left to ring while the
    expression pedal comes down to nothing."""
    riff = Riff(JAZZ, tempo=90, tail=0.5)
    riff.strum(chord("A2", "E3", "G3", "C4", "E4"), 0.0, 2.0, 96, spread=0.04)
    riff.strum(chord("D3", "F#3", "C4", "E4", "A4"), 2.0, 9.0, 100, spread=0.04)
    riff.expression_ramp(3.0, 10.5, 127, 0)
    return riff


def swell():
    """Volume swells on a clean electric: each dyad picked with the volume
    down, then faded in and let go."""
    riff = Riff(CLEAN, tempo=80, tail=0.5)
    riff.control(0, 11, 0)
    for i, dyad in enumerate((chord("B3", "E4"), chord("A3", "D4"), chord("G3", "C4"))):
        beat = 2.5 * i
        riff.control(beat, 11, 0)
        riff.strum(dyad, beat + 0.02, 2.45, 100, spread=0.0)
        riff.expression_ramp(beat + 0.02, beat + 1.6, 0, 127, steps=32)
        riff.expression_ramp(beat + 1.9, beat + 2.45, 127, 0, steps=8)
    return riff


def nylon_arpeggio():
    """Fingerpicked A minor and E seventh on a nylon-string guitar, the strings
    left ringing."""
    riff = Riff(NYLON, tempo=84)
    bars = (
        ("A2", "E3", "A3", "C4", "E4", "C4", "A3", "E3"),
        ("E2", "B2", "E3", "G#3", "D4", "G#3", "E3", "B2"),
    )
    for bar, names in enumerate(bars):
        for i, name in enumerate(names):
            beat = 4 * bar + 0.5 * i
            riff.note(name, beat, 4.0 - 0.5 * i, 92 if i == 0 else 74)
    riff.note("A2", 8.0, 3.0, 90)
    riff.note("A3", 8.0, 3.0, 80)
    return riff


# Bright leads: single notes and stabs high on the neck, on the bridge-pickup
# clean electric and on steel strings, where most of a note's power is in
# the harmonics above 2 kHz.


def high_solo():
    """A fast solo in A minor pentatonic at the 17th fret: sixteenths up two
    octaves, a bend on the top string, sextuplets down, a pull-off lick
    repeated at the top, and a last note with vibrato."""
    riff = Riff(CLEAN, tempo=132)
    for i, name in enumerate(("A4", "C5", "D5", "E5", "G5", "A5", "C6", "D6")):
        riff.note(name, 0.25 * i, 0.25, 108 if i % 4 == 0 else 94)
    riff.note("D6", 2.0, 1.5, 112)  # bent up to E6 and back
    riff.bend_ramp(2.1, 2.3, 0.0, 2.0)
    riff.bend_ramp(3.2, 3.45, 2.0, 0.0)
    for i, name in enumerate(("E6", "D6", "C6", "A5", "G5", "E5", "D5", "C5", "A4", "G4", "A4", "C5")):
        riff.note(name, 3.5 + i / 6, 1 / 6, 106 if i % 6 == 0 else 90)
    for repeat in range(4):
        for i, name in enumerate(("C6", "A5", "G5")):
            riff.note(name, 5.5 + 0.5 * repeat + i / 6, 1 / 6, 102 if i == 0 else 84)
    riff.note("A5", 7.5, 2.0, 110)
    for i in range(7):
        start = 7.75 + i * 0.25
        riff.bend_ramp(start, start + 0.125, 0.0, 0.3, steps=4)
        riff.bend_ramp(start + 0.125, start + 0.25, 0.3, 0.0, steps=4)
    return riff


def chicken_picking():
    """Country lead in A on the clean electric, hybrid-picked: snapped notes,
    dead notes, descending sixths, a rolling run and a last double-stop,
    every note cut short by the picking hand."""
    riff = Riff(CLEAN, tempo=116, tail=1.0)
    lick = (
        (0.0, ("A4",), 0.2, 120), (0.5, ("C5",), 0.1, 70), (0.75, ("C#5",), 0.2, 112),
        (1.0, ("E5",), 0.15, 122), (1.5, ("E5",), 0.05, 50), (1.75, ("C#5",), 0.15, 100),
        # Sixths down the top strings, each pinched with pick and finger.
        (2.0, ("A4", "F#5"), 0.3, 118), (2.5, ("G4", "E5"), 0.3, 110),
        (3.0, ("F#4", "D5"), 0.3, 112), (3.5, ("E4", "C#5"), 0.4, 116),
    )
    for beat, names, length, velocity in lick:
        for name in names:
            riff.note(name, beat, length, velocity)
    for i, name in enumerate(("B4", "A4", "E4", "B4", "A4", "E4", "B4", "A4",
                              "G#4", "A4", "C#5", "E5")):
        riff.note(name, 4.0 + 0.25 * i, 0.18, 116 if i % 3 == 0 else 88)
    for i, name in enumerate(("A5", "E5", "C#5", "A5", "E5", "C#5")):
        riff.note(name, 7.0 + i / 3, 0.25, 110 if i % 3 == 0 else 86)
    for name in ("E5", "A5"):
        riff.note(name, 9.0, 0.8, 122)
    return riff


def funk_stabs():
    """Sixteenth-note funk on the top four strings: an E ninth slid into
    from a half step below, stabbed on the off-beats with scratches between,
    then an A ninth."""
    riff = Riff(CLEAN, tempo=104, tail=0.5)
    e9, d_sharp9, a9 = chord("G#3", "D4", "F#4", "B4"), chord("G3", "C#4", "F4", "A#4"), chord("C#4", "G4", "B4", "E5")
    # S a stab, x a scratch with the fretting hand lifted, - nothing.
    bars = (
        (e9, "S-xSx-S-xSx-S-xS"),
        (e9, "S-xSx-S-xSx-SxSx"),
        (a9, "S-xSx-S-xSx-S-xS"),
    )
    riff.strum(d_sharp9, 0.0, 0.1, 110, spread=0.008)
    for bar, (shape, pattern) in enumerate(bars):
        for i, stroke in enumerate(pattern):
            beat = 0.25 + 4 * bar + 0.25 * i
            down = i % 2 == 0
            if stroke == "S":
                riff.strum(shape, beat, 0.16, 116, down, spread=0.008)
            elif stroke == "x":
                riff.strum(shape, beat, 0.04, 46, down, spread=0.008)
    riff.strum(e9, 12.25, 0.6, 118, spread=0.008)
    return riff


def steel_high():
    """A flatpicked lead on a steel-string guitar up the neck in E: hammer-ons,
    pull-offs and a slide on the top two strings, picked hard, then a
    double-stop let ring."""
    riff = Riff(STEEL, tempo=100)
    line = (
        (0.0, "B4", 0.5, 112), (0.5, "C#5", 0.25, 96), (0.75, "E5", 0.25, 108),
        (1.0, "F#5", 0.5, 116), (1.5, "E5", 0.25, 98), (1.75, "C#5", 0.25, 100),
        (2.0, "E5", 0.25, 110), (2.25, "F#5", 0.25, 96), (2.5, "G#5", 0.5, 118),
        (3.0, "B5", 0.5, 122), (3.5, "G#5", 0.25, 100), (3.75, "F#5", 0.25, 98),
        (4.0, "E5", 0.5, 114), (4.5, "G#5", 0.25, 106), (4.75, "B5", 0.25, 110),
        (5.0, "C#6", 0.5, 122), (5.5, "B5", 0.25, 100), (5.75, "G#5", 0.25, 98),
        (6.0, "B5", 0.25, 116), (6.25, "C#6", 0.25, 100), (6.5, "B5", 0.25, 104), (6.75, "G#5", 0.25, 100),
    )
    for beat, name, length, velocity in line:
        riff.note(name, beat, length, velocity)
    riff.note("G#5", 7.0, 2.0, 118)
    riff.note("B5", 7.0, 2.0, 122)
    return riff


# More steel and nylon strings, below the bright leads' register.


def steel_travis():
    """Travis picking on a steel-string guitar: the thumb alternating between
    the bass strings, the fingers between them, through C, G seventh and C."""
    riff = Riff(STEEL, tempo=100)
    bars = (
        (("C3", "E3", "G2", "E3"), ("E4", "C4", "G3", "C4", "G3", "E4")),
        (("G2", "D3", "B2", "D3"), ("F4", "B3", "G3", "D4", "G3", "B3")),
        (("C3", "E3", "G2", "E3"), ("E4", "C4", "G3", "C4", "G3", "C4")),
    )
    # A pinch with the first bass note and again on the third beat, the
    # other fingered notes between the beats.
    finger_beats = (0.0, 0.5, 1.5, 2.0, 2.5, 3.5)
    for bar, (thumb, fingers) in enumerate(bars):
        start = 4 * bar
        for i, name in enumerate(thumb):
            riff.note(name, start + i, 0.9, 92 if i % 2 == 0 else 84)
        for beat, name in zip(finger_beats, fingers):
            riff.note(name, start + beat, 1.0, 86 if beat in (0.0, 2.0) else 72)
    riff.note("C3", 12.0, 2.5, 90)
    riff.note("E4", 12.0, 2.5, 84)
    riff.note("C4", 12.0, 2.5, 74)
    return riff


def nylon_melody():
    """A melody on the treble strings of a nylon-string guitar, rest-stroked
    over a thumbed bass, in E minor up to the 8th fret."""
    riff = Riff(NYLON, tempo=76)
    melody = (
        (0.0, "B4", 1.0), (1.0, "E5", 0.5), (1.5, "F#5", 0.5), (2.0, "G5", 1.5), (3.5, "F#5", 0.5),
        (4.0, "E5", 0.5), (4.5, "D5", 0.5), (5.0, "B4", 1.0), (6.0, "C5", 0.5), (6.5, "B4", 0.5),
        (7.0, "A4", 0.5), (7.5, "B4", 0.5),
    )
    for beat, name, length in melody:
        riff.note(name, beat, length, 100)
    for beat, name, length in ((0.0, "E2", 2.0), (2.0, "B2", 2.0), (4.0, "G2", 2.0), (6.0, "B2", 2.0)):
        riff.note(name, beat, length, 80)
    riff.note("E2", 8.0, 2.5, 84)
    riff.note("G4", 8.0, 2.5, 82)
    riff.note("E5", 8.0, 2.5, 98)
    return riff


def nylon_bossa():
    """Bossa nova comping on a nylon-string guitar: the thumb on the root and
    fifth, the fingers plucking the chord's upper voices across the beat, in
    A minor seventh, D ninth and G major seventh."""
    riff = Riff(NYLON, tempo=120, tail=1.0)
    bars = (
        (("A2", "E2"), chord("G3", "C4", "E4")),
        (("D3", "A2"), chord("F#3", "C4", "E4")),
        (("G2", "D3"), chord("F#3", "B3", "D4")),
    )
    # The fingers' syncopated figure over two beats of the thumb.
    fingers = ((0.0, 0.9), (1.5, 1.0), (3.0, 0.4), (3.5, 0.5))
    for bar, (bass, upper) in enumerate(bars):
        start = 4 * bar
        for i, name in enumerate(bass):
            riff.note(name, start + 2 * i, 1.5, 84)
        for beat, length in fingers:
            riff.strum(upper, start + beat, length, 76, spread=0.0)
    riff.note("G2", 12.0, 2.0, 84)
    riff.strum(chord("F#3", "B3", "D4", "A4"), 12.0, 2.0, 76, spread=0.02)
    return riff


RIFFS = {
    "lead_bend": lead_bend,
    "open_chords": open_chords,
    "palm_mute": palm_mute,
    "fade_out": fade_out,
    "swell": swell,
    "nylon_arpeggio": nylon_arpeggio,
    "high_solo": high_solo,
    "chicken_picking": chicken_picking,
    "funk_stabs": funk_stabs,
    "steel_high": steel_high,
    "steel_travis": steel_travis,
    "nylon_melody": nylon_melody,
    "nylon_bossa": nylon_bossa,
}


def main(arguments):
    if arguments == ["--list"]:
        print("\n".join(RIFFS))
        return 0
    if len(arguments) != 2 or arguments[0] not in RIFFS:
        print(f"usage: riffs.py {{{'|'.join(RIFFS)}}} OUTPUT.mid | --list", file=sys.stderr)
        return 2
    with open(arguments[1], "wb") as out:
        out.write(RIFFS[arguments[0]]().smf())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
