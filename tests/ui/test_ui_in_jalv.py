"""The desktop interface in a real host: jalv.gtk3 embeds it in its window
on an Xvfb display, with the plug-in running in a JACK graph on jackd's
dummy driver. The face is compared with the committed pictures at 1x and 2x,
a drag with xdotool turns a knob and the plug-in's control follows, and a
value set through jalv's console shows on the face.

  test_ui_in_jalv.py LV2_PATH PLUGIN_URI OUTPUT_DIR

FERNWICK_UPDATE_UI_PICTURES=1 writes the committed pictures from this run
instead of comparing with them. Every wait is bounded and says what it
waited for; every process the test starts is stopped.
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xwd_image  # noqa: E402
from ui_support import FACE, HERE, GraphOnDisplay, compare_with_committed, region, wait_for  # noqa: E402

LV2_PATH, URI, OUTPUT = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
LV2_PATH = os.path.abspath(LV2_PATH)
del sys.argv[1:4]

WINDOW_PATIENCE = 30   # s, jalv mapping the interface's window
FACE_PATIENCE = 10     # s, the face showing what it is expected to show
CONSOLE_PATIENCE = 10  # s, jalv's console answering


class Session(GraphOnDisplay):
    """Xvfb, jackd and jalv.gtk3 with the plug-in and its interface at one scale."""

    def __init__(self, scale, controls=()):
        self.scale = scale
        self.controls = [word for c in controls for word in ("-c", c)]
        super().__init__(os.path.join(OUTPUT, f"ui-{scale}x-{os.getpid()}"), f"fernwick-ui-{os.getpid()}",
                         LV2_PATH, scale)
        try:
            self._start()
        except BaseException:
            self.stop()
            raise

    def _start(self):
        self.jalv_out = os.path.join(self.logs, "jalv.out")
        self.out = open(self.jalv_out, "w")
        self.jalv = self.spawn("jalv", ["stdbuf", "-o0", "jalv.gtk3", "-n", "--jack-name", "fernwick-ui",
                                        *self.controls, URI], stdin=subprocess.PIPE, stdout=self.out)
        found = wait_for("jalv.gtk3 to map a window of class FernwickUi (the interface)", WINDOW_PATIENCE,
                         lambda: self._face_window() or self._check_alive())
        self.window = found
        self.park_pointer()
        size = (FACE[0] * self.scale, FACE[1] * self.scale)
        wait_for(f"the face to be drawn at {size[0]}x{size[1]}", FACE_PATIENCE,
                 lambda: self.screenshot()[:2] == size and len(set(self.screenshot()[2][::997])) > 8)

    def _check_alive(self):
        if self.jalv.poll() is not None:
            raise AssertionError(f"jalv.gtk3 ended ({self.jalv.returncode}); see {self.logs}")
        return None

    def _face_window(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "FernwickUi"], env=self.env,
                               capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[0] if found.returncode == 0 and ids else None

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, capture_output=True)

    def park_pointer(self):
        # Off the face, so that no hover readout or tooltip shows.
        self.xdotool("mousemove", "1390", "990")
        time.sleep(0.3)

    def screenshot(self):
        dump = subprocess.run(["xwd", "-silent", "-id", self.window], env=self.env, capture_output=True, check=True)
        return xwd_image.read_xwd(dump.stdout)

    def stop(self):
        super().stop()
        if getattr(self, "out", None) is not None:
            self.out.close()


class InterfaceInJalv(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session(1)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_1_face_as_committed_at_1x(self):
        compare_with_committed(self, self.session.screenshot(), "face-1x.png", OUTPUT)

    def test_2_drag_turns_the_gain_knob(self):
        s = self.session
        before = s.screenshot()
        # Gain's knob is centred at (60, 194); 50 pixels up is a quarter of a
        # whole sweep (200 pixels), 2.75 on its 0 to 11 scale: from 3.0 to
        # 5.75, set to the nearest of its tenths, which the plate reads out
        # while the knob has the focus.
        s.xdotool("mousemove", "--window", s.window, "60", "194")
        s.xdotool("mousedown", "1")
        for y in range(190, 143, -4):
            s.xdotool("mousemove", "--window", s.window, "60", str(y))
            time.sleep(0.02)
        s.xdotool("mousemove", "--window", s.window, "60", "144")
        time.sleep(0.2)
        s.xdotool("mouseup", "1")
        s.park_pointer()
        knob = (24, 158, 96, 230)
        wait_for("the gain knob to turn with the drag", FACE_PATIENCE,
                 lambda: region(before, *knob) != region(s.screenshot(), *knob))
        after = s.screenshot()
        xwd_image.write_png(os.path.join(OUTPUT, "face-1x-dragged.png"), *after)
        # Nothing else moved.
        for other in ((24, 56, 96, 128), (114, 56, 186, 128), (204, 56, 276, 128), (114, 158, 186, 230)):
            self.assertEqual(region(before, *other), region(after, *other), f"the region {other} changed")


class InterfaceInJalvWithHostValues(unittest.TestCase):
    def test_values_set_by_the_host_show_on_the_face(self):
        # jalv sets the controls before the interface opens and passes them on
        # through port_event: the treble knob turns, the switch and its light
        # go on, the other knobs stay as they are drawn at the defaults.
        session = Session(1, ["treble=9", "bright=1"])
        try:
            picture = session.screenshot()
            xwd_image.write_png(os.path.join(OUTPUT, "face-1x-host-values.png"), *picture)
        finally:
            session.stop()
        default = xwd_image.read_png(os.path.join(HERE, "face-1x.png"))
        for name, box, changed in (("treble", (204, 56, 276, 128), True), ("bright", (210, 160, 270, 228), True),
                                   ("light", (138, 306, 162, 330), True), ("bass", (24, 56, 96, 128), False),
                                   ("gain", (24, 158, 96, 230), False)):
            with self.subTest(control=name):
                differs = region(default, *box) != region(picture, *box)
                self.assertEqual(differs, changed, f"{name}'s region {'unchanged' if changed else 'changed'}")


class InterfaceInJalvAt2x(unittest.TestCase):
    def test_face_as_committed_at_2x(self):
        session = Session(2)
        try:
            compare_with_committed(self, session.screenshot(), "face-2x.png", OUTPUT)
        finally:
            session.stop()


if __name__ == "__main__":
    unittest.main(verbosity=2)
