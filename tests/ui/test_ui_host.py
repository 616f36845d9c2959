"""The desktop interface in the tests' own host (ui_host.c) on Xvfb: what it
writes when the guitarist drags, turns the wheel, double-clicks and types;
what it shows when the host sets a control; its size and picture at each
scale; what it does with no feature but a parent; what a hundred opens leave
behind under valgrind; that the audio is the same bits with it open; and
that it draws nothing while nothing happens.

  test_ui_host.py HOST BUNDLE OUTPUT_DIR [unittest arguments]

The controls' ranges, defaults and steps are read from the bundle's Turtle,
as a host reads them. Every wait is bounded and says what it waited for;
every process the test starts is stopped.
"""

import math
import os
import re
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd_image  # noqa: E402
from ui_support import FACE, HERE, compare_with_committed, end, region, start_xvfb, wait_for  # noqa: E402

HOST, BUNDLE, OUTPUT = (os.path.abspath(a) for a in sys.argv[1:4]) if len(sys.argv) >= 4 else ("", "", "")
del sys.argv[1:4]

READY_PATIENCE = 30     # s, the host opening the interface
ANSWER_PATIENCE = 20    # s, the host answering a command or the interface answering the mouse
VALGRIND_PATIENCE = 60  # s, one open or close under valgrind, on a loaded machine

# Where each control sits on the face, in face units, by its symbol.
CENTRES = {"bass": (60, 92), "mid": (150, 92), "treble": (240, 92), "gain": (60, 194), "level": (150, 194),
           "bright": (240, 194)}
KNOBS = ("bass", "mid", "treble", "gain", "level")
# A spot on the face where no control is: the title.
EMPTY = (150, 20)
# Off the face altogether, so that no readout or tooltip shows.
PARKED = (1390, 990)


def read_ports(turtle):
    """{symbol: {index, default, minimum, maximum, steps}} of the control ports."""
    ports = {}
    for block in re.split(r"\]\s*,\s*\[|\]\s*\.", turtle):
        if "lv2:ControlPort" not in block:
            continue
        field = {name: re.search(rf"{name}\s+(\S+?)\s*[;\]]?\s*$", block, re.M) for name in
                 ("lv2:index", "lv2:symbol", "lv2:default", "lv2:minimum", "lv2:maximum", "pprops:rangeSteps")}
        symbol = field["lv2:symbol"].group(1).strip('"')
        ports[symbol] = {
            "index": int(field["lv2:index"].group(1)),
            "default": float(field["lv2:default"].group(1)),
            "minimum": float(field["lv2:minimum"].group(1)),
            "maximum": float(field["lv2:maximum"].group(1)),
            "steps": int(field["pprops:rangeSteps"].group(1)) if field["pprops:rangeSteps"] else 2,
        }
    return ports


PORTS = read_ports(open(os.path.join(BUNDLE, "fernwick.ttl")).read()) if BUNDLE else {}


def step_of(symbol):
    p = PORTS[symbol]
    return (p["maximum"] - p["minimum"]) / (p["steps"] - 1)


def steps_from_minimum(symbol, value):
    return (value - PORTS[symbol]["minimum"]) / step_of(symbol)


def blank(picture):
    return len(set(picture[2][::997])) <= 8


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, depth, pixels = data.split(b"\n", 3)
    width, height = map(int, size.split())
    if magic != b"P6" or depth != b"255" or len(pixels) != 3 * width * height:
        raise ValueError(f"{path}: not the binary PPM the host writes")
    return width, height, pixels


class Display:
    """Xvfb on a free display, for all the tests of the module."""

    def __init__(self):
        os.makedirs(OUTPUT, exist_ok=True)
        self.log = open(os.path.join(OUTPUT, f"ui-host-xvfb-{os.getpid()}.log"), "w")
        self.process, self.name = start_xvfb(self.log, dict(os.environ))
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("GDK_SCALE", None)

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *map(str, arguments)], env=self.env, check=True, capture_output=True,
                       timeout=ANSWER_PATIENCE)

    def stop(self):
        end(self.process)
        self.log.close()


DISPLAY = None


def setUpModule():
    global DISPLAY
    DISPLAY = Display()


def tearDownModule():
    DISPLAY.stop()


class Host:
    """ui_host with the interface, its stdout read line by line into a list."""

    count = 0

    def __init__(self, *options, valgrind=(), patience=READY_PATIENCE):
        Host.count += 1
        self.name = f"ui-host-{os.getpid()}-{Host.count}"
        self.stderr = open(os.path.join(OUTPUT, self.name + ".log"), "w")
        self.process = subprocess.Popen([*valgrind, HOST, BUNDLE, *options], env=DISPLAY.env,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.stderr, text=True,
                                        bufsize=1)
        self.lines = []
        self.changed = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        try:
            if "--closed" not in options:
                self.size = self.ready(0, patience)
            DISPLAY.xdotool("mousemove", *PARKED)
        except BaseException:
            self.stop()
            raise

    def _read(self):
        for line in self.process.stdout:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)  # the end of its output
            self.changed.notify_all()

    def mark(self):
        with self.changed:
            return len(self.lines)

    def expect(self, pattern, since, what, patience=ANSWER_PATIENCE):
        """The first line from `since` on that matches, waited for at most patience seconds."""
        deadline = time.monotonic() + patience
        with self.changed:
            at = since
            while True:
                while at < len(self.lines):
                    line = self.lines[at]
                    if line is None:
                        raise AssertionError(f"the host ended while waiting for {what}; see {self.stderr.name}")
                    found = re.fullmatch(pattern, line)
                    if found:
                        return found
                    at += 1
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError(f"waited {patience} s for {what} (pattern {pattern!r})")
                self.changed.wait(left)

    def since(self, mark):
        with self.changed:
            return [line for line in self.lines[mark:] if line is not None]

    def ask(self, line, answer, what, patience=ANSWER_PATIENCE):
        at = self.mark()
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        return self.expect(answer, at, what, patience)

    def ready(self, since, patience=READY_PATIENCE):
        found = self.expect(r"ready (\d+)x(\d+)", since, "the interface to open and announce its size", patience)
        return int(found.group(1)), int(found.group(2))

    def set(self, symbol, value):
        self.ask(f"set {PORTS[symbol]['index']} {value}", rf"set {PORTS[symbol]['index']} \S+",
                 f"the host to pass {symbol} = {value} to the interface")

    def shot(self, name="shot"):
        path = os.path.join(OUTPUT, f"{self.name}-{name}.ppm")
        self.ask(f"shot {path}", rf"shot {re.escape(path)}( failed)?", "the host to take a screenshot")
        return read_ppm(path)

    def puts(self):
        return int(self.ask("puts", r"puts (\d+)", "the host to count the interface's copies").group(1))

    def writes(self, since, symbol=None):
        """(port, value) of each write from `since` on, of one control or all."""
        found = [re.fullmatch(r"write (\d+) (\S+)", line) for line in self.since(since)]
        pairs = [(int(m.group(1)), float(m.group(2))) for m in found if m]
        return [v for p, v in pairs if p == PORTS[symbol]["index"]] if symbol else pairs

    def quit(self, patience=ANSWER_PATIENCE):
        """The CPU seconds the host ran, user and system."""
        found = self.ask("quit", r"cpu (\S+) (\S+)", "the host to quit", patience)
        self.process.wait(timeout=patience)
        self.stop()
        return float(found.group(1)), float(found.group(2))

    def stop(self):
        end(self.process)
        self.reader.join(timeout=10)
        self.process.stdin.close()
        self.process.stdout.close()
        self.stderr.close()


def point(symbol, dx=0, dy=0):
    x, y = CENTRES[symbol]
    return x + dx, y + dy


def drag(symbol, pixels, shift=False):
    """A press on the control, the pointer moved up by `pixels` four at a time, a release."""
    x, y = point(symbol)
    moves = []
    for moved in list(range(4, pixels, 4)) + [pixels]:
        moves += ["mousemove", x, y - moved]
    keys_down = ["keydown", "shift"] if shift else []
    keys_up = ["keyup", "shift"] if shift else []
    DISPLAY.xdotool("mousemove", x, y, *keys_down, "mousedown", 1, *moves, "mouseup", 1, *keys_up,
                    "mousemove", *PARKED)


def let_go(host, symbol, since):
    """Waits for the interface to let go of the control (touch PORT 0), after which the gesture's writes are all in."""
    host.expect(rf"touch {PORTS[symbol]['index']} 0", since, f"the interface to let go of {symbol}")


class HostTest(unittest.TestCase):
    options = ()

    def setUp(self):
        self.host = Host(*self.options)

    def tearDown(self):
        self.host.stop()

    def assertOnGrid(self, symbol, value):
        p = PORTS[symbol]
        self.assertGreaterEqual(value, p["minimum"], f"{symbol} {value} below its range")
        self.assertLessEqual(value, p["maximum"], f"{symbol} {value} above its range")
        steps = steps_from_minimum(symbol, value)
        self.assertAlmostEqual(steps, round(steps), delta=1e-3,
                               msg=f"{symbol} {value} is not on its grid of {p['steps']} steps")


class ControlFollowsADrag(HostTest):
    def test_each_knob_dragged_up_writes_values_above_its_start_on_its_grid(self):
        h = self.host
        for symbol in KNOBS:
            with self.subTest(control=symbol):
                at = h.mark()
                drag(symbol, 40)
                let_go(h, symbol, at)
                values = h.writes(at, symbol)
                self.assertTrue(values, f"no write for {symbol}")
                self.assertEqual(set(p for p, _ in h.writes(at)), {PORTS[symbol]["index"]}, "writes to other ports")
                self.assertGreater(values[-1], PORTS[symbol]["default"])
                for value in values:
                    self.assertOnGrid(symbol, value)

    def test_a_click_on_bright_toggles_it(self):
        h = self.host
        for expected in (1.0, 0.0):
            at = h.mark()
            DISPLAY.xdotool("mousemove", *point("bright"), "click", 1, "mousemove", *PARKED)
            let_go(h, "bright", at)
            self.assertEqual(h.writes(at), [(PORTS["bright"]["index"], expected)])


class InteractionAsGuitaristsExpect(HostTest):
    def test_the_wheel_moves_a_knob_one_step_each_way(self):
        h = self.host
        for symbol in KNOBS:
            with self.subTest(control=symbol):
                start = PORTS[symbol]["default"]
                for button, expected in ((4, start + step_of(symbol)), (5, start)):
                    at = h.mark()
                    DISPLAY.xdotool("mousemove", *point(symbol), "click", button)
                    let_go(h, symbol, at)
                    values = h.writes(at, symbol)
                    self.assertEqual(len(values), 1, f"wheel button {button}: {values}")
                    self.assertAlmostEqual(values[0], expected, delta=1e-4)

    def test_shift_drag_moves_less_than_a_plain_drag_of_the_same_distance(self):
        h = self.host
        moved = {}
        for symbol, shift in (("bass", False), ("mid", True)):
            at = h.mark()
            drag(symbol, 60, shift=shift)
            let_go(h, symbol, at)
            values = h.writes(at, symbol)
            self.assertTrue(values, f"no write for {symbol}, shift {shift}")
            moved[shift] = values[-1] - PORTS[symbol]["default"]
        self.assertGreater(moved[True], 0)
        self.assertLess(moved[True], moved[False])

    def test_a_double_click_returns_a_knob_to_its_default(self):
        h = self.host
        for symbol in KNOBS:
            with self.subTest(control=symbol):
                h.set(symbol, PORTS[symbol]["maximum"])
                at = h.mark()
                DISPLAY.xdotool("mousemove", *point(symbol), "click", "--repeat", 2, "--delay", 80, 1,
                                "mousemove", *PARKED)
                # The first click grabs and lets go without a write; the
                # second sets the default.
                h.expect(rf"write {PORTS[symbol]['index']} \S+", at, f"a write for {symbol}")
                self.assertEqual(h.writes(at, symbol)[-1], PORTS[symbol]["default"])

    def test_keys_move_the_focused_knob_by_one_step_and_by_ten(self):
        h = self.host
        symbol = "treble"
        step = step_of(symbol)
        at = h.mark()
        DISPLAY.xdotool("mousemove", *point(symbol), "click", 1, "mousemove", *EMPTY)
        let_go(h, symbol, at)
        value = PORTS[symbol]["default"]
        for key, steps in (("Up", 1), ("Down", -1), ("Page_Up", 10), ("Page_Down", -10), ("Down", -1)):
            with self.subTest(key=key):
                at = h.mark()
                DISPLAY.xdotool("key", key)
                let_go(h, symbol, at)
                value += steps * step
                values = h.writes(at, symbol)
                self.assertEqual(len(values), 1, f"{key}: {values}")
                self.assertAlmostEqual(values[0], value, delta=1e-4)
                self.assertOnGrid(symbol, values[0])

    def test_tab_gives_the_first_control_the_focus(self):
        h = self.host
        DISPLAY.xdotool("mousemove", *EMPTY)
        at = h.mark()
        DISPLAY.xdotool("key", "Tab", "key", "Up")
        let_go(h, "bass", at)
        (port, value), = h.writes(at)
        self.assertEqual(port, PORTS["bass"]["index"])
        self.assertAlmostEqual(value, PORTS["bass"]["default"] + step_of("bass"), delta=1e-4)

    def test_a_drag_grabs_its_control_before_it_writes_and_lets_go_after(self):
        h = self.host
        at = h.mark()
        drag("gain", 30)
        let_go(h, "gain", at)
        port = PORTS["gain"]["index"]
        said = [line for line in h.since(at) if line.startswith(("write", "touch"))]
        self.assertEqual(said[0], f"touch {port} 1")
        self.assertEqual(said[-1], f"touch {port} 0")
        self.assertTrue(all(re.fullmatch(rf"write {port} \S+", line) for line in said[1:-1]), said)
        self.assertGreater(len(said), 2, "no write between grab and let go")


def control_boxes(symbol):
    """The parts of the face that show a control's value, in face units."""
    x, y = CENTRES[symbol]
    if symbol == "bright":
        return [(210, 160, 270, 228), (138, 306, 162, 330)]  # the switch and its light
    return [(x - 36, y - 36, x + 36, y + 36)]


def changed(before, now, box):
    """The picture `now` if its part in box differs from before's, else None."""
    return now if region(before, *box) != region(now, *box) else None


class HostValuesShowOnTheFace(HostTest):
    def test_each_value_set_by_the_host_shows_where_its_control_is_and_is_not_echoed(self):
        h = self.host
        values = {"bass": 9.0, "mid": 1.5, "treble": 8.2, "gain": 10.5, "level": -20.0, "bright": 1.0}
        for symbol, value in values.items():
            with self.subTest(control=symbol):
                before = h.shot(f"before-{symbol}")
                at = h.mark()
                h.set(symbol, value)
                after = wait_for(f"{symbol}'s part of the face to change", ANSWER_PATIENCE,
                                 lambda: changed(before, h.shot(symbol), control_boxes(symbol)[0]))
                for box in control_boxes(symbol):
                    self.assertNotEqual(region(before, *box), region(after, *box), f"{box} unchanged")
                for other in values:
                    if other != symbol:
                        for box in control_boxes(other):
                            self.assertEqual(region(before, *box), region(after, *box), f"{other}'s {box} changed")
                # One more idle round trip, then nothing written back.
                h.puts()
                self.assertEqual(h.writes(at), [], f"the interface echoed the host's {symbol}")


class ScaleFactor(unittest.TestCase):
    def test_size_and_picture_at_each_scale(self):
        for scale, picture in (("1", "face-1x.png"), ("1.5", "face-1.5x.png"), ("2", "face-2x.png")):
            with self.subTest(scale=scale):
                host = Host("--scale", scale)
                try:
                    s = float(scale)
                    self.assertEqual(host.size, (math.ceil(FACE[0] * s), math.ceil(FACE[1] * s)))
                    shot = host.shot()
                    self.assertEqual(shot[:2], host.size)
                    compare_with_committed(self, shot, picture, OUTPUT)
                finally:
                    host.stop()


class NoFeatureButAParent(HostTest):
    options = ("--bare",)

    def test_opens_draws_and_writes_on_a_drag(self):
        h = self.host
        self.assertEqual(h.size, FACE)
        # Without ui:resize the host sizes its window only once the
        # interface is open: the face is drawn again when it is exposed.
        wait_for("the face to be drawn", ANSWER_PATIENCE, lambda: not blank(h.shot()))
        at = h.mark()
        drag("gain", 40)
        h.expect(rf"write {PORTS['gain']['index']} \S+", at, "a write for gain")
        self.assertFalse([line for line in h.since(at) if line.startswith("touch")], "touch without ui:touch")


class OwnWindowWhenTheHostAsksForOne(HostTest):
    """A host with no window to offer shows the interface in a window of the
    interface's own, through ui:showInterface."""

    options = ("--own-window",)

    def mapped(self):
        return self.host.ask("mapped", r"mapped ([01])", "the window's state").group(1) == "1"

    def test_shown_and_hidden_as_asked_and_played_while_shown(self):
        h = self.host
        self.assertEqual(h.size, FACE)
        self.assertFalse(self.mapped(), "the window was on the screen before the host asked for it")
        h.ask("show", "shown", "the interface to be shown")
        wait_for("the interface's window on the screen", ANSWER_PATIENCE, self.mapped)
        wait_for("the face to be drawn in its own window", ANSWER_PATIENCE, lambda: not blank(h.shot()))
        at = h.mark()
        drag("gain", 40)
        let_go(h, "gain", at)
        self.assertTrue(h.writes(at, "gain"), "no write for gain from a drag in the interface's own window")
        h.ask("hide", "hidden", "the interface to be hidden")
        wait_for("the interface's window off the screen", ANSWER_PATIENCE, lambda: not self.mapped())
        h.ask("show", "shown", "the interface to be shown again")
        wait_for("the interface's window back on the screen", ANSWER_PATIENCE, self.mapped)


def leak_summary(log):
    """{kind: bytes} from valgrind's leak summary, errors and suppressed bytes."""
    text = open(log).read()
    summary = {}
    for kind in ("definitely lost", "indirectly lost", "possibly lost", "suppressed"):
        found = re.search(rf"{kind}: ([\d,]+) bytes", text)
        summary[kind] = int(found.group(1).replace(",", "")) if found else 0
    found = re.search(r"ERROR SUMMARY: (\d+) errors", text)
    summary["errors"] = int(found.group(1)) if found else None
    return summary


class OpenAndCloseUnderValgrind(unittest.TestCase):
    def run_opens(self, count):
        log = os.path.join(OUTPUT, f"ui-host-valgrind-{count}-{os.getpid()}.log")
        valgrind = ["valgrind", "--leak-check=full", "--show-leak-kinds=definite,indirect,possible",
                    "--errors-for-leak-kinds=definite", "--error-exitcode=1",
                    f"--suppressions={os.path.join(HERE, 'valgrind.supp')}", f"--log-file={log}"]
        host = Host("--closed", valgrind=valgrind)
        try:
            for _ in range(count):
                host.ask("open", r"ready \d+x\d+", "the interface to open", VALGRIND_PATIENCE)
                host.ask("close", "closed", "a close", VALGRIND_PATIENCE)
            host.quit(VALGRIND_PATIENCE)
        finally:
            host.stop()
        return host.process.returncode, leak_summary(log), log

    def test_a_hundred_opens_leave_no_more_behind_than_ten(self):
        results = {count: self.run_opens(count) for count in (10, 100)}
        for count, (code, summary, log) in results.items():
            print(f"{count} opens: {summary}", file=sys.stderr)
            with self.subTest(opens=count):
                self.assertEqual(summary["errors"], 0, f"valgrind's errors; see {log}")
                self.assertEqual(code, 0, f"valgrind's exit code; see {log}")
                self.assertEqual(summary["definitely lost"], 0, log)
                self.assertEqual(summary["indirectly lost"], 0, log)
        # What the suppressions hide is the libraries' once-only caches: it
        # does not grow with the opens.
        for kind in ("possibly lost", "suppressed"):
            self.assertEqual(results[10][1][kind], results[100][1][kind], f"{kind} grows with the opens")


class AudioUntouchedByTheInterface(unittest.TestCase):
    def test_the_same_bits_with_the_interface_closed_open_and_turned(self):
        host = Host("--closed")
        try:
            without = host.ask("render", r"render (\w+)", "a render").group(1)
            host.ask("open", r"ready \d+x\d+", "the interface to open")
            at = host.mark()
            drag("gain", 40)
            let_go(host, "gain", at)
            opened = host.ask("render", r"render (\w+)", "a render").group(1)
            host.ask("close", "closed", "the interface to close")
            after = host.ask("render", r"render (\w+)", "a render").group(1)
        finally:
            host.stop()
        self.assertNotEqual(int(without, 16), 0, "the plug-in did not render")
        self.assertEqual([opened, after], [without, without])


class NothingDrawnWhileNothingHappens(HostTest):
    def assertStill(self, what):
        h = self.host
        # The copies that opening and the pointer asked for are done first.
        settled = [h.puts()]

        def copies_stopped():
            time.sleep(0.5)
            settled.append(h.puts())
            return settled[-1] == settled[-2]
        wait_for("the interface's copies to its window to stop", ANSWER_PATIENCE, copies_stopped, interval=0)
        first, count = h.shot(f"{what}-1"), h.puts()
        time.sleep(2)  # the stillness itself is what is observed
        second, again = h.shot(f"{what}-2"), h.puts()
        self.assertEqual(first, second, f"{what}: the face changed")
        self.assertEqual(count, again, f"{what}: the interface copied its picture again")

    def test_no_copy_with_the_pointer_away(self):
        self.assertStill("away")

    def test_no_copy_once_the_tooltip_is_up(self):
        h = self.host
        before = h.shot("before-hover")
        DISPLAY.xdotool("mousemove", *point("bass"))
        tooltip = (20, 132, 200, 170)  # below the bass knob
        wait_for("the bass knob's tooltip", ANSWER_PATIENCE,
                 lambda: region(h.shot("hover"), *tooltip) != region(before, *tooltip))
        self.assertStill("hovering")


if __name__ == "__main__":
    unittest.main(verbosity=2)
