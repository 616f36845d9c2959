"""The bundle's pedals, the preamp's and the cabinet's, in headless Chromium,
filled and served as a pedalboard's web interface does it: their controls and
jacks bound to the plug-in's ports, their text shown, every picture found in
the resources directory, and the look of the committed screenshots; and each
pedal on a board, worked with real mouse events: knobs, the cabinet's
selector, cables, the drag handle and the zoom.

The same tests run on both pedals (PEDALS): each test class below is made
once for each, as PreampPedalInChromium, CabinetPedalOnTheBoard and so on.
A test of a kind of control that a pedal does not have is skipped for it.

    FERNWICK_BUNDLE=build/lv2/fernwick.lv2 python3 -m unittest discover -s tests/modgui

Run by make check-modgui, which builds the bundle first.
"""

import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "modgui"))
import pedal  # noqa: E402
import png  # noqa: E402
import render  # noqa: E402

BUNDLE = os.environ.get("FERNWICK_BUNDLE", os.path.join(ROOT, "build", "lv2", "fernwick.lv2"))
SOURCE = os.path.join(ROOT, "bundle", "modgui")

# The bundle's pedals: the name their test classes start with, the plug-in.
PEDALS = (
    ("Preamp", "https://fernwick.audio/plugins/fernwick"),
    ("Cabinet", "https://fernwick.audio/plugins/fernwick-cabinet"),
)
# The longest brand and label the devices' lists show whole.
LIST_CHARACTERS = 16

# A fresh render may differ from the committed one by antialiasing only.
MEAN_DIFFERENCE = 0.01 * 255
SHARE_WITHIN_8_LEVELS = 0.999

# The elements whose own text is TEXT and that a person can see: laid out,
# not hidden, not transparent, inside the pedal.
VISIBLE_TEXT = """
const text = arguments[0];
const pedal = document.querySelector('.mod-pedal').getBoundingClientRect();
return [...document.querySelectorAll('.mod-pedal *')].filter(element => {
  if (element.children.length || element.textContent.trim() !== text) return false;
  const rect = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  return rect.width > 0 && rect.height > 0 && style.visibility === 'visible'
    && style.display !== 'none' && parseFloat(style.opacity) > 0
    && parseFloat(style.fontSize) >= 8
    && rect.left >= pedal.left && rect.right <= pedal.right
    && rect.top >= pedal.top && rect.bottom <= pedal.bottom;
}).length;
"""


# A select's options: value, text, marked selected, laid out and visible.
OPTIONS = """
return [...document.querySelector(arguments[0]).querySelectorAll('[mod-role="enumeration-option"]')]
  .map(option => {
    const rect = option.getBoundingClientRect();
    return {value: parseFloat(option.getAttribute('mod-port-value')), label: option.textContent.trim(),
            selected: option.classList.contains('selected'),
            shown: rect.width > 0 && rect.height > 0 && getComputedStyle(option).visibility === 'visible'};
  });
"""

# The text of a select's value element(s).
SELECT_VALUE = """
return [...document.querySelector(arguments[0]).querySelectorAll('[mod-role="input-control-value"]')]
  .map(element => element.textContent.trim());
"""


def css_urls(text):
    return re.findall(r"url\(\s*['\"]?([^'\")]*)['\"]?\s*\)", text)


def css_selectors(text):
    """The selectors of a stylesheet as written, its Mustache tags left as they are."""
    text = text.replace("{{{cns}}}", "\0cns\0").replace("{{{ns}}}", "\0ns\0")
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    selectors = []
    for block in re.findall(r"([^{}]*)\{[^{}]*\}", text):
        selectors += [s.strip().replace("\0cns\0", "{{{cns}}}")
                      for s in block.split(",") if s.strip()]
    return selectors


def widget_of(port):
    """The board's widget for a control port: a switch for a toggle, a select
    for an enumeration, a film knob for the rest."""
    return "switch" if port["toggled"] else "custom-select" if port["enumeration"] else "film"


def serve_pedal(cls):
    """The page of the built bundle's pedal for cls.uri served to a headless
    browser, both ended with the test class: sets plugin, html, css, values,
    server and driver."""
    if not os.path.isfile(os.path.join(BUNDLE, "manifest.ttl")):
        raise unittest.SkipTest(f"no built bundle at {BUNDLE}: build it, or set FERNWICK_BUNDLE")
    if cls.uri not in pedal.described(BUNDLE):
        raise unittest.SkipTest(f"{BUNDLE}/manifest.ttl lists no {cls.uri}: the build left it out")
    cls.plugin = pedal.read_bundle(BUNDLE, cls.uri)
    cls.html, cls.css, cls.values = pedal.page(cls.plugin)
    server = pedal.Server(cls.html, cls.plugin["resources"])
    server.__enter__()
    cls.addClassCleanup(server.__exit__, None, None, None)
    cls.server = server
    cls.driver = pedal.browser()
    cls.addClassCleanup(cls.driver.quit)


def source(plugin, key):
    """The file of bundle/modgui/ that the built bundle's KEY (template,
    stylesheet, screenshot, thumbnail) was copied from."""
    return os.path.join(SOURCE, os.path.relpath(plugin[key], plugin["resources"]))


class PedalInChromium:
    """The pedal as the board fills and shows it, on one page loaded once."""

    @classmethod
    def setUpClass(cls):
        serve_pedal(cls)
        cls.failed = pedal.open_page(cls.driver, cls.server.url)
        cls.log = cls.driver.get_log("browser")
        cls.shot = png.decode(pedal.screenshot(cls.driver))

    def ports(self, kind, direction="input"):
        found = [p for p in self.plugin["ports"] if p["kind"] == kind and p["direction"] == direction]
        self.assertTrue(found, f"the plug-in's Turtle lists no {kind} {direction} ports")
        return found

    def test_each_control_port_has_one_widget_of_its_kind(self):
        driver = self.driver
        for port in self.ports("control"):
            with self.subTest(port=port["symbol"]):
                elements = driver.find_elements(
                    "css selector",
                    f'[mod-role="input-control-port"][mod-port-symbol="{port["symbol"]}"]')
                self.assertEqual(len(elements), 1, "elements bound to the port")
                self.assertEqual(elements[0].get_attribute("mod-widget"), widget_of(port))
                self.assertTrue(elements[0].is_displayed())
                self.assertGreater(elements[0].size["width"] * elements[0].size["height"], 0)
        bound = {e.get_attribute("mod-port-symbol") for e in driver.find_elements(
            "css selector", '[mod-role="input-control-port"]')}
        self.assertEqual(bound, {p["symbol"] for p in self.ports("control")},
                         "control elements for ports the plug-in has not")

    def test_each_audio_port_has_its_jack(self):
        driver = self.driver
        audio = self.ports("audio", "input") + self.ports("audio", "output")
        self.assertEqual({(p["direction"], p["symbol"]) for p in audio},
                         {("input", "in"), ("output", "out")})
        for port in audio:
            direction = port["direction"]
            with self.subTest(port=port["symbol"]):
                jacks = driver.find_elements(
                    "css selector", f'.mod-pedal-{direction} [mod-role="{direction}-audio-port"]'
                    f'[mod-port-symbol="{port["symbol"]}"]')
                self.assertEqual(len(jacks), 1, f"{direction} jacks in .mod-pedal-{direction}")
                classes = jacks[0].get_attribute("class").split()
                self.assertIn(f"mod-{direction}", classes)
                self.assertIn(f"mod-{direction}-disconnected", classes)
                self.assertTrue(jacks[0].is_displayed())

    def test_files_named_by_its_modgui_description_are_in_the_bundle(self):
        for key in ("template", "stylesheet", "screenshot", "thumbnail"):
            with self.subTest(file=key):
                path = self.plugin[key]
                self.assertTrue(os.path.isfile(path), path)
                self.assertTrue(path.startswith(self.plugin["resources"] + os.sep),
                                f"{path} inside the resources directory")

    def test_pedal_parts_are_there(self):
        root = self.driver.find_element("css selector", ".mod-pedal")
        self.assertIn(self.values["cns"], root.get_attribute("class").split())
        for role in ("drag-handle", "bypass", "bypass-light"):
            with self.subTest(role=role):
                elements = self.driver.find_elements("css selector", f'[mod-role="{role}"]')
                self.assertEqual(len(elements), 1)
                self.assertTrue(elements[0].is_displayed())

    def test_brand_and_label_fit_the_devices_lists(self):
        for what in ("brand", "label"):
            with self.subTest(what=what):
                self.assertTrue(self.plugin[what])
                self.assertLessEqual(len(self.plugin[what]), LIST_CHARACTERS, self.plugin[what])

    def test_brand_label_and_control_names_are_visible(self):
        texts = [("brand", self.plugin["brand"]), ("label", self.plugin["label"])]
        texts += [(f"name of {c['symbol']}", c["name"]) for c in self.plugin["controls"]]
        self.assertEqual([c["symbol"] for c in self.plugin["controls"]],
                         [p["symbol"] for p in self.ports("control")],
                         "the modgui description's controls against the control ports, in order")
        for what, text in texts:
            with self.subTest(what=what, text=text):
                self.assertTrue(text)
                self.assertEqual(self.driver.execute_script(VISIBLE_TEXT, text), 1,
                                 f"visible elements reading {text!r}")

    def test_every_picture_loaded(self):
        complaints = [entry["message"] for entry in self.log
                      if "404" in entry["message"] or "Failed to load resource" in entry["message"]]
        for what, found in (("pictures the page could not load", self.failed),
                            ("the browser's log", complaints),
                            ("requests the server could not answer",
                             [r for r in self.server.requests if r[1] != 200])):
            with self.subTest(what=what):
                self.assertEqual(found, [])
        urls = css_urls(self.css)
        self.assertTrue(urls, "the stylesheet names no pictures")
        answered = {path for path, status in self.server.requests if status == 200}
        for url in urls:
            with self.subTest(url=url):
                self.assertIn(url.split("?")[0], answered, "requested and answered 200")
        images = self.driver.execute_script(
            "return [...document.querySelectorAll('.mod-pedal img')]"
            ".filter(i => !i.complete || i.naturalWidth === 0).map(i => i.src);")
        self.assertEqual(images, [], "<img> elements without a picture")

    def test_pictures_come_from_the_resources_directory_only(self):
        ns = self.values["ns"]
        with open(source(self.plugin, "stylesheet"), encoding="utf-8") as file:
            raw = file.read()
        with open(source(self.plugin, "template"), encoding="utf-8") as file:
            template = file.read()
        cases = [("stylesheet as written", raw, "{{{ns}}}"),
                 ("stylesheet as rendered", self.css, ns),
                 ("template as written", template, "{{{ns}}}")]
        for what, text, suffix in cases:
            for url in css_urls(text):
                with self.subTest(what=what, url=url):
                    self.assertTrue(url.startswith("/resources/"))
                    self.assertTrue(url.endswith(suffix))
                    self.assertNotIn("..", url)
                    path = url[len("/resources/"):-len(suffix)]
                    self.assertTrue(os.path.isfile(os.path.join(SOURCE, path)), f"{path} in bundle/modgui/")
        for attribute in re.findall(r'\b(?:src|href)\s*=\s*"([^"]*)"', template):
            with self.subTest(attribute=attribute):
                self.assertTrue(attribute.startswith("/resources/") and attribute.endswith("{{{ns}}}"))

    def test_stylesheet_rules_are_namespaced(self):
        with open(source(self.plugin, "stylesheet"), encoding="utf-8") as file:
            selectors = css_selectors(file.read())
        self.assertTrue(selectors)
        for selector in selectors:
            with self.subTest(selector=selector):
                self.assertTrue(selector.startswith(".{{{cns}}}"))

    def test_render_matches_committed_pictures(self):
        cases = [("screenshot", self.shot), ("thumbnail", render.thumbnail(self.shot))]
        for key, fresh in cases:
            path = source(self.plugin, key)
            with self.subTest(picture=os.path.basename(path)):
                self.assertTrue(os.path.isfile(path), f"{path}: make modgui renders it")
                committed = png.read(path)
                self.assertEqual(committed[:2], fresh[:2], "width and height")
                mean, within = png.difference(committed, fresh)
                self.assertLess(mean, MEAN_DIFFERENCE, "mean channel difference, in levels")
                self.assertGreaterEqual(within, SHARE_WITHIN_8_LEVELS, "share of pixels within 8 levels")

    def test_each_select_offers_the_scale_points_and_shows_the_default(self):
        selects = [p for p in self.ports("control") if widget_of(p) == "custom-select"]
        if not selects:
            self.skipTest("no enumeration port")
        for port in selects:
            with self.subTest(select=port["symbol"]):
                select = f'[mod-role="input-control-port"][mod-port-symbol="{port["symbol"]}"]'
                offered = self.driver.execute_script(OPTIONS, select)
                self.assertEqual([(o["value"], o["label"]) for o in offered],
                                 [(float(p["value"]), p["label"]) for p in port["scalePoints"]],
                                 "options (mod-port-value, text) against the port's scale points")
                self.assertEqual([o["value"] for o in offered if o["selected"]],
                                 [float(port["ranges"]["default"])], "options marked selected")
                self.assertEqual([o for o in offered if o["shown"]], [], "options shown before a click")
                default = [p["label"] for p in port["scalePoints"] if p["value"] == port["ranges"]["default"]]
                self.assertEqual(self.driver.execute_script(SELECT_VALUE, select), default,
                                 "the text the select shows")
                self.assertEqual(self.driver.execute_script(VISIBLE_TEXT, default[0]), 1,
                                 f"visible elements reading {default[0]!r}")


# The board's sockets (tools/modgui/interface.css).
SOCKET = (88, 56)
# Upward travels of a knob drag, in pixels; none ends on a multiple of the
# 65-frame film's step that is also one of the controls' steps.
KNOB_TRAVELS = (30, 7, -45)
# Milliseconds for each move of the mouse: events as a hand makes them, fast.
MOVE_MS = 20

RECT = """
const element = typeof arguments[0] === 'string' ? document.querySelector(arguments[0]) : arguments[0];
if (!element) return null;
const r = element.getBoundingClientRect();
return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
        x: r.left + r.width / 2, y: r.top + r.height / 2};
"""

# Whether the topmost element at (x, y) is ELEMENT or inside it.
TOPMOST_IN = """
const [x, y, selector] = arguments;
const under = document.elementFromPoint(x, y);
return !!under && !!under.closest(selector);
"""

# What is topmost at (x, y), for messages.
TOPMOST = """
const under = document.elementFromPoint(arguments[0], arguments[1]);
return under ? under.tagName.toLowerCase() + '.' + [...under.classList].join('.') : 'nothing';
"""


class PedalOnTheBoard:
    """The pedal on a page that lays it out and handles the mouse as the board
    does (tools/modgui/interface.css and interface.js), each test on a freshly
    loaded page."""

    @classmethod
    def setUpClass(cls):
        serve_pedal(cls)

    def setUp(self):
        self.assertEqual(pedal.open_page(self.driver, self.server.url), [], "pictures that failed")

    def rect(self, what):
        found = self.driver.execute_script(RECT, what)
        self.assertIsNotNone(found, f"no element {what}")
        return found

    def place(self):
        """Where the pedal stands on the board."""
        found = self.rect("#stage")
        return found["left"], found["top"]

    def drag(self, start, end, steps=6):
        """Presses the left button at START, moves to END in STEPS moves, releases."""
        from selenium.webdriver.common.action_chains import ActionChains
        chain = ActionChains(self.driver, duration=MOVE_MS)
        pointer = chain.w3c_actions.pointer_action
        pointer.move_to_location(round(start[0]), round(start[1]))
        pointer.pointer_down()
        for step in range(1, steps + 1):
            pointer.move_to_location(round(start[0] + (end[0] - start[0]) * step / steps),
                                     round(start[1] + (end[1] - start[1]) * step / steps))
        pointer.pointer_up()
        chain.perform()

    def click(self, point):
        self.drag(point, point, steps=0)

    def value(self, symbol):
        return self.driver.execute_script("return window.board.values[arguments[0]];", symbol)

    def controls(self, widget):
        return [p for p in self.plugin["ports"]
                if p["kind"] == "control" and p["direction"] == "input" and widget_of(p) == widget]

    def knobs(self):
        found = self.controls("film")
        self.assertTrue(found, "the plug-in's Turtle lists no knobs")
        return found

    def drag_knobs(self):
        """Each knob dragged by each of KNOB_TRAVELS from its centre: yields
        (port, travel, value before, value after, the pedal's place before, after)."""
        for port in self.knobs():
            for travel in KNOB_TRAVELS:
                knob = self.rect(f'[mod-role="input-control-port"][mod-port-symbol="{port["symbol"]}"]')
                before, place = self.value(port["symbol"]), self.place()
                self.drag((knob["x"], knob["y"]), (knob["x"], knob["y"] - travel))
                yield port, travel, before, self.value(port["symbol"]), place, self.place()

    def test_knob_drag_turns_the_knob_and_leaves_the_pedal_in_place(self):
        for port, travel, before, after, place, moved_to in self.drag_knobs():
            with self.subTest(knob=port["symbol"], travel=travel):
                self.assertNotEqual(after, before, "the knob's value")
                self.assertEqual(moved_to, place, "the pedal's place on the board")

    def test_knob_drag_lands_on_the_controls_steps(self):
        for port, travel, _, after, _, _ in self.drag_knobs():
            with self.subTest(knob=port["symbol"], travel=travel):
                ranges = port["ranges"]
                self.assertIsNotNone(port["steps"], "rangeSteps in the plug-in's Turtle")
                step = (ranges["maximum"] - ranges["minimum"]) / (port["steps"] - 1)
                steps = (after - ranges["minimum"]) / step
                self.assertAlmostEqual(steps, round(steps), places=6,
                                       msg=f"{after} is {steps} steps of {step} from {ranges['minimum']}")

    def test_sockets_lie_outside_the_body_on_their_sides_and_on_top(self):
        body = self.rect(".fw-body")
        for direction, side in (("input", "left"), ("output", "right")):
            with self.subTest(socket=direction):
                selector = f'[mod-role="{direction}-audio-port"]'
                socket = self.rect(selector)
                if side == "left":
                    self.assertLessEqual(socket["right"], body["left"], "the socket's right edge")
                else:
                    self.assertGreaterEqual(socket["left"], body["right"], "the socket's left edge")
                self.assertTrue(self.driver.execute_script(TOPMOST_IN, socket["x"], socket["y"], selector),
                                "topmost at the socket's centre: "
                                + self.driver.execute_script(TOPMOST, socket["x"], socket["y"]))

    def test_sockets_keep_the_boards_size_and_take_a_cable_at_the_jack(self):
        for direction in ("input", "output"):
            selector = f'[mod-role="{direction}-audio-port"]'
            with self.subTest(socket=direction):
                socket = self.rect(selector)
                self.assertEqual((socket["width"], socket["height"]), SOCKET)
                jack = self.rect(f"{selector} .fw-jack-image")
                for what, x, y in (("the socket's centre", socket["x"], socket["y"]),
                                   ("the jack's centre", jack["x"], jack["y"])):
                    self.assertTrue(self.driver.execute_script(TOPMOST_IN, x, y, selector),
                                    f"{what} in the socket's drop area: "
                                    + self.driver.execute_script(TOPMOST, x, y))

    def test_cable_pulled_from_the_output_plugs_into_the_input(self):
        output = self.rect('[mod-role="output-audio-port"] .fw-jack-image')
        input_ = self.rect('[mod-role="input-audio-port"] .fw-jack-image')
        place = self.place()
        self.drag((output["x"], output["y"]), (input_["x"], input_["y"]), steps=12)
        self.assertEqual(self.driver.execute_script("return window.board.connections;"),
                         [["out", "in"]], "cables connected")
        self.assertEqual(self.place(), place, "the pedal's place on the board")

    def test_outermost_element_is_the_body(self):
        outermost = self.rect("#stage > *")
        self.assertEqual(self.driver.execute_script("return document.getElementById('stage').children.length;"),
                         1, "elements at the template's top")
        self.assertEqual(outermost, self.rect(".fw-body"), "the box that casts the shadow against the body's")

    def test_body_takes_clicks_and_drags_through_its_drag_layer(self):
        body = self.rect(".fw-body")
        label = self.rect(".fw-label")
        cases = [("brand", self.rect(".fw-brand")), ("label", label),
                 ("a control's name", self.rect(f'.fw-name-{self.plugin["controls"][0]["symbol"]}')),
                 ("the bypass light", self.rect('[mod-role="bypass-light"]')),
                 ("bare lacquer", {"x": body["left"] + 10, "y": body["top"] + 200})]
        for number, (what, spot) in enumerate(cases, start=1):
            with self.subTest(at=what):
                point = (spot["x"], spot["y"])
                self.assertTrue(self.driver.execute_script(
                    TOPMOST_IN, *point, '.mod-drag-handle[mod-role="drag-handle"]'),
                    "topmost in the drag layer: " + self.driver.execute_script(TOPMOST, *point))
                place = self.place()
                self.click(point)
                self.assertEqual(self.driver.execute_script("return window.board.zooms;"), number,
                                 "clicks that zoomed to the pedal")
                self.assertEqual(self.place(), place, "the pedal's place after a click")
        place = self.place()
        self.drag((label["x"], label["y"]), (label["x"] + 40, label["y"] + 25))
        self.assertEqual(self.place(), (place[0] + 40, place[1] + 25), "the pedal dragged by its label")

    def test_select_sets_its_port_to_each_choice_clicked(self):
        selects = self.controls("custom-select")
        if not selects:
            self.skipTest("no enumeration port")
        for port in selects:
            select = f'[mod-role="input-control-port"][mod-port-symbol="{port["symbol"]}"]'
            default = port["ranges"]["default"]
            # Every choice once, the default last, so that each click changes the value.
            points = sorted(port["scalePoints"], key=lambda p: (p["value"] == default, p["value"]))
            for point in points:
                option = f'{select} [mod-role="enumeration-option"][mod-port-value="{point["value"]}"]'
                with self.subTest(select=port["symbol"], choice=point["label"]):
                    place = self.place()
                    window = self.rect(select)
                    self.click((window["x"], window["y"]))
                    shown = self.rect(option)
                    self.assertGreater(shown["width"] * shown["height"], 0, "the option shown after a click")
                    self.assertTrue(self.driver.execute_script(TOPMOST_IN, shown["x"], shown["y"], option),
                                    "topmost at the option's centre: "
                                    + self.driver.execute_script(TOPMOST, shown["x"], shown["y"]))
                    self.click((shown["x"], shown["y"]))
                    self.assertEqual(self.value(port["symbol"]), point["value"], "the port's value")
                    self.assertEqual(self.driver.execute_script(SELECT_VALUE, select), [point["label"]],
                                     "the text the select shows")
                    self.assertEqual([o for o in self.driver.execute_script(OPTIONS, select) if o["shown"]],
                                     [], "options shown after the choice")
                    self.assertEqual(self.place(), place, "the pedal's place on the board")
                    self.assertEqual(self.driver.execute_script("return window.board.zooms;"), 0,
                                     "clicks that zoomed to the pedal")


# Each test class once for each pedal.
for _name, _uri in PEDALS:
    for _tests in (PedalInChromium, PedalOnTheBoard):
        _class = type(f"{_name}{_tests.__name__}", (_tests, unittest.TestCase),
                      {"uri": _uri, "__doc__": f"{_tests.__doc__.strip()} Of {_uri}."})
        globals()[_class.__name__] = _class
del _name, _uri, _tests, _class


if __name__ == "__main__":
    unittest.main()
