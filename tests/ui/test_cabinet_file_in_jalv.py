"""The cabinet's impulse file chosen through a real host's interface:
jalv.gtk3 shows the cabinet's parameters on an Xvfb display, the plug-in
running in a JACK graph on jackd's dummy driver. A click on the "Impulse
file" row opens jalv's file dialog; the path typed there reaches the
plug-in as a patch:Set, its worker loads the file, and the plug-in says so
in jalv's log. A file that cannot be played leaves the log saying why.

  test_cabinet_file_in_jalv.py LV2_PATH CABINET_URI OUTPUT_DIR

Every wait is bounded and says what it waited for; every process the test
starts is stopped.
"""

import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_support import GraphOnDisplay, wait_for  # noqa: E402

LV2_PATH, URI, OUTPUT = sys.argv[1:4] if len(sys.argv) >= 4 else ("", "", "")
LV2_PATH = os.path.abspath(LV2_PATH)
del sys.argv[1:4]

WINDOW_PATIENCE = 30  # s, jalv mapping its window, or its file dialog
LOAD_PATIENCE = 20    # s, the worker loading the file and the log saying so
DIALOG_PATIENCE = 5   # s, the file dialog closing on the path typed into it
ATTEMPTS = 3          # times the path is typed before the dialog is given up on

# jalv.gtk3's window for the cabinet: one row a control, the file chooser on
# the third, its button across the right of the window (the window is laid
# out by GTK at its natural size, 640 pixels wide with DejaVu's fonts).
FILE_ROW = (360, 89)


def write_response(path):
    """A short decaying response, as a 32-bit float mono WAV file at 48 kHz."""
    samples = [pow(0.99, n) * (((n * 7919) % 13) - 6) / 6.0 for n in range(4800)]
    data = struct.pack("<%df" % len(samples), *samples)
    with open(path, "wb") as file:
        file.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
                   struct.pack("<IHHIIHH", 16, 3, 1, 48000, 192000, 4, 32) + b"data" +
                   struct.pack("<I", len(data)) + data)


class Session(GraphOnDisplay):
    """Xvfb, jackd and jalv.gtk3 with the cabinet."""

    def __init__(self):
        super().__init__(os.path.join(OUTPUT, f"cabinet-jalv-{os.getpid()}"), f"fernwick-cabinet-ui-{os.getpid()}",
                         LV2_PATH)
        try:
            self.jalv_out = os.path.join(self.logs, "jalv.out")
            self.out = open(self.jalv_out, "w")
            self.jalv = self.spawn("jalv", ["stdbuf", "-o0", "jalv.gtk3", "-n", "cabinet", URI],
                                   stdin=subprocess.DEVNULL, stdout=self.out)
            self.window = wait_for("jalv.gtk3 to map its window, named fernwick cabinet", WINDOW_PATIENCE,
                                   lambda: self.find_window("fernwick cabinet") or self._check_alive())
        except BaseException:
            self.stop()
            raise

    def _check_alive(self):
        if self.jalv.poll() is not None:
            raise AssertionError(f"jalv.gtk3 ended ({self.jalv.returncode}); see {self.logs}")
        return None

    def find_window(self, name):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{name}$"], env=self.env,
                               capture_output=True, text=True)
        ids = found.stdout.split()
        return ids[0] if found.returncode == 0 and ids else None

    def xdotool(self, *arguments):
        subprocess.run(["xdotool", *arguments], env=self.env, check=True, capture_output=True)

    def log(self):
        with open(self.jalv_out) as out:
            text = out.read()
        with open(os.path.join(self.logs, "jalv.log")) as err:
            return text + err.read()

    def choose_file(self, path):
        """The file typed into the dialog the file row opens, as a guitarist would."""
        self.xdotool("mousemove", "--window", self.window, str(FILE_ROW[0]), str(FILE_ROW[1]), "click", "1")
        dialog = wait_for("jalv's file dialog, Open File", WINDOW_PATIENCE,
                          lambda: self.find_window("Open File") or self._check_alive())
        # No window manager gives the dialog the focus: it is given by hand,
        # then the location bar (ctrl+L) takes the path. A dialog just mapped
        # may not take keys yet; what it missed is typed again, a few times.
        for attempt in range(ATTEMPTS):
            self.xdotool("windowfocus", "--sync", dialog)
            self.xdotool("key", "ctrl+l", "ctrl+a")
            self.xdotool("type", "--delay", "10", path)
            self.xdotool("key", "Return")
            try:
                wait_for("the file dialog to close", DIALOG_PATIENCE, lambda: not self.find_window("Open File"))
                return
            except AssertionError:
                if attempt == ATTEMPTS - 1:
                    raise

    def stop(self):
        super().stop()
        if getattr(self, "out", None) is not None:
            self.out.close()


class CabinetFileInJalv(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = Session()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_a_file_chosen_in_the_dialog_plays(self):
        path = os.path.join(self.session.logs, "room.wav")
        write_response(path)
        self.session.choose_file(path)
        said = f"fernwick cabinet: playing {path}"
        wait_for(f'jalv\'s log to say "{said}"', LOAD_PATIENCE,
                 lambda: said in self.session.log() or self.session._check_alive())

    def test_a_file_that_cannot_be_played_is_refused_in_the_log(self):
        path = os.path.join(self.session.logs, "notes.wav")
        with open(path, "w") as file:
            file.write("A closed 4x12 and a dynamic microphone on the cap.\n")
        self.session.choose_file(path)
        said = "notes.wav: is not an audio file"
        wait_for(f'jalv\'s log to say "{said}"', LOAD_PATIENCE,
                 lambda: said in self.session.log() or self.session._check_alive())


if __name__ == "__main__":
    unittest.main(verbosity=2)
