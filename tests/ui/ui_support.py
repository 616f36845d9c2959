"""What the interface's tests share: Xvfb on a display it picks itself,
bounded waits that say what they waited for, and the comparison of a
screenshot with a committed picture."""

import os
import subprocess
import time

import xwd_image

HERE = os.path.dirname(os.path.abspath(__file__))

# The face's size at 1x, in pixels.
FACE = (300, 340)
# As the pedal's render test holds its screenshot: a mean channel
# difference under 1% of full scale, and all but 0.1% of the pixels within 8
# levels. Xvfb and cairo draw the same bits on the same machine; the margin
# is for another machine's font rendering.
MEAN_DIFFERENCE = 0.01 * 255
SHARE_WITHIN_8_LEVELS = 0.999

DISPLAY_PATIENCE = 10  # s, Xvfb naming its display
CONNECT_PATIENCE = 5   # s, a client connecting to the display Xvfb named


def wait_for(what, patience, check, interval=0.1):
    """check()'s first true answer within patience seconds, else a failure that says what was awaited."""
    deadline = time.monotonic() + patience
    while True:
        answer = check()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {patience} s for {what}")
        time.sleep(interval)


def end(process):
    """Asks a process to end, and kills it if it has not within ten seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=10)


def start_xvfb(log, env):
    """An Xvfb process on a free display it names itself, and that display (":N"), once a client has
    connected to it. Should no client connect to the display Xvfb names (its socket gone, say, with a
    server on the same number ending beside it), another Xvfb is started on the next free display
    while the first still holds its number, and the first is ended."""
    process, name = _start_one_xvfb(log, env)
    if _answers(name, env):
        return process, name
    log.write(f"no client could connect to {name} within {CONNECT_PATIENCE} s; starting another Xvfb\n")
    log.flush()
    try:
        second, second_name = _start_one_xvfb(log, env)
    finally:
        end(process)
    if not _answers(second_name, env):
        end(second)
        raise AssertionError(f"waited {CONNECT_PATIENCE} s for a client to connect to Xvfb on {name}, "
                             f"then on {second_name}; see {log.name}")
    return second, second_name


def _answers(name, env):
    """Whether a client connects to the display within CONNECT_PATIENCE seconds."""
    deadline = time.monotonic() + CONNECT_PATIENCE
    while True:
        probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(env, DISPLAY=name),
                               capture_output=True, timeout=CONNECT_PATIENCE)
        if probe.returncode == 0:
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)


def _start_one_xvfb(log, env):
    """An Xvfb process on a free display it names itself, and that display (":N")."""
    read_end, write_end = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x1000x24", "-nolisten",
                                "tcp"], env=env, stdout=log, stderr=log, pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + DISPLAY_PATIENCE
    os.set_blocking(read_end, False)
    try:
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {DISPLAY_PATIENCE} s for Xvfb to name its display")
            try:
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise AssertionError(f"Xvfb ended before naming its display; see {log.name}")
                number += chunk
            except BlockingIOError:
                time.sleep(0.05)
    except BaseException:
        end(process)
        raise
    finally:
        os.close(read_end)
    return process, ":" + number.decode().strip()


def difference(a, b):
    """Mean channel difference and share of pixels within 8 levels."""
    total, within = 0, 0
    pixels = len(a) // 3
    for i in range(pixels):
        d = max(abs(a[3 * i] - b[3 * i]), abs(a[3 * i + 1] - b[3 * i + 1]), abs(a[3 * i + 2] - b[3 * i + 2]))
        total += abs(a[3 * i] - b[3 * i]) + abs(a[3 * i + 1] - b[3 * i + 1]) + abs(a[3 * i + 2] - b[3 * i + 2])
        within += d <= 8
    return total / (3 * pixels), within / pixels


def region(picture, x0, y0, x1, y1):
    width, _, pixels = picture
    return b"".join(pixels[3 * (width * y + x0):3 * (width * y + x1)] for y in range(y0, y1))


def compare_with_committed(test, picture, name, output):
    """The picture against tests/ui/NAME, a copy of it left in output; with
    FERNWICK_UPDATE_UI_PICTURES=1 it becomes the committed one instead."""
    width, height, pixels = picture
    fresh = os.path.join(output, name)
    xwd_image.write_png(fresh, width, height, pixels)
    committed = os.path.join(HERE, name)
    if os.environ.get("FERNWICK_UPDATE_UI_PICTURES") == "1":
        xwd_image.write_png(committed, width, height, pixels)
        return
    cw, ch, cpixels = xwd_image.read_png(committed)
    test.assertEqual((width, height), (cw, ch), f"{fresh} against {committed}: size")
    mean, within = difference(pixels, cpixels)
    test.assertLess(mean, MEAN_DIFFERENCE, f"{fresh} against {committed}: mean channel difference, in levels")
    test.assertGreaterEqual(within, SHARE_WITHIN_8_LEVELS, f"{fresh} against {committed}: share within 8 levels")


class GraphOnDisplay:
    """Xvfb on a free display and jackd on its dummy driver, with a server name of the test's own: the
    place a test starts a host in (spawn). Every process started goes with stop(), the newest first;
    should starting fail, those already started go at once."""

    SERVER_PATIENCE = 20  # s, jackd answering

    def __init__(self, logs, server, lv2_path, scale=1):
        self.processes = []
        self.logs = logs
        os.makedirs(self.logs, exist_ok=True)
        try:
            log = open(os.path.join(self.logs, "xvfb.log"), "w")
            xvfb, display = start_xvfb(log, dict(os.environ))
            self.processes.append(("xvfb", xvfb, log))
            self.env = dict(os.environ, DISPLAY=display, JACK_DEFAULT_SERVER=server, JACK_NO_AUDIO_RESERVATION="1",
                            LV2_PATH=lv2_path)
            self.env.pop("GDK_SCALE", None)
            if scale != 1:
                self.env["GDK_SCALE"] = str(scale)
            self.spawn("jackd", ["jackd", "--name", server, "-d", "dummy", "-r", "48000", "-p", "256"])
            waited = subprocess.run(["jack_wait", "-s", server, "-w", "-t", str(self.SERVER_PATIENCE)], env=self.env,
                                    capture_output=True, text=True)
            if waited.returncode != 0 or "available" not in waited.stdout:
                raise AssertionError(f"waited {self.SERVER_PATIENCE} s for jackd to answer as {server}: "
                                     f"{waited.stdout}")
        except BaseException:
            self.stop()
            raise

    def spawn(self, name, command, **kwargs):
        """command started on the display and the graph, its standard error (and output, unless given
        another) in the logs as NAME.log."""
        log = open(os.path.join(self.logs, name + ".log"), "w")
        process = subprocess.Popen(command, env=self.env, stdout=kwargs.pop("stdout", log), stderr=log, **kwargs)
        self.processes.append((name, process, log))
        return process

    def stop(self):
        for name, process, log in reversed(self.processes):
            end(process)
            log.close()
        self.processes = []

