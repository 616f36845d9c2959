"""The pedal in headless Chromium, filled and served as a pedalboard's web
interface does it: its controls and jacks bound to the plug-in's ports, its
text shown, every picture found in the resources directory, and the look of
the committed screenshot.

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


class PedalInChromium(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(BUNDLE, "modgui.ttl")):
            raise unittest.SkipTest(f"no built bundle at {BUNDLE}: build it, or set FERNWICK_BUNDLE")
        cls.plugin = pedal.read_bundle(BUNDLE)
        cls.html, cls.css, cls.values = pedal.page(BUNDLE, cls.plugin)
        server = pedal.Server(cls.html, cls.plugin["resources"])
        server.__enter__()
        cls.addClassCleanup(server.__exit__, None, None, None)
        cls.server = server
        cls.driver = pedal.browser()
        cls.addClassCleanup(cls.driver.quit)
        cls.failed = pedal.open_page(cls.driver, server.url)
        cls.log = cls.driver.get_log("browser")
        cls.shot = png.decode(pedal.screenshot(cls.driver))

    def ports(self, kind, direction="input"):
        found = [p for p in self.plugin["ports"] if p["kind"] == kind and p["direction"] == direction]
        self.assertTrue(found, f"fernwick.ttl lists no {kind} {direction} ports")
        return found

    def test_each_control_port_has_one_widget_of_its_kind(self):
        driver = self.driver
        for port in self.ports("control"):
            with self.subTest(port=port["symbol"]):
                elements = driver.find_elements(
                    "css selector",
                    f'[mod-role="input-control-port"][mod-port-symbol="{port["symbol"]}"]')
                self.assertEqual(len(elements), 1, "elements bound to the port")
                self.assertEqual(elements[0].get_attribute("mod-widget"),
                                 "switch" if port["toggled"] else "film")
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

    def test_files_named_by_modgui_ttl_are_in_the_bundle(self):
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

    def test_brand_label_and_control_names_are_visible(self):
        texts = [("brand", self.plugin["brand"]), ("label", self.plugin["label"])]
        texts += [(f"name of {c['symbol']}", c["name"]) for c in self.plugin["controls"]]
        self.assertEqual([c["symbol"] for c in self.plugin["controls"]],
                         [p["symbol"] for p in self.ports("control")],
                         "modgui.ttl's controls against the control ports, in order")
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
        with open(os.path.join(SOURCE, "stylesheet-fernwick.css"), encoding="utf-8") as file:
            raw = file.read()
        with open(os.path.join(SOURCE, "icon-fernwick.html"), encoding="utf-8") as file:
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
        with open(os.path.join(SOURCE, "stylesheet-fernwick.css"), encoding="utf-8") as file:
            selectors = css_selectors(file.read())
        self.assertTrue(selectors)
        for selector in selectors:
            with self.subTest(selector=selector):
                self.assertTrue(selector.startswith(".{{{cns}}}"))

    def test_render_matches_committed_pictures(self):
        cases = [("screenshot-fernwick.png", self.shot),
                 ("thumbnail-fernwick.png", render.thumbnail(self.shot))]
        for name, fresh in cases:
            with self.subTest(picture=name):
                committed = png.read(os.path.join(SOURCE, name))
                self.assertEqual(committed[:2], fresh[:2], "width and height")
                mean, within = png.difference(committed, fresh)
                self.assertLess(mean, MEAN_DIFFERENCE, "mean channel difference, in levels")
                self.assertGreaterEqual(within, SHARE_WITHIN_8_LEVELS, "share of pixels within 8 levels")
        self.assertEqual(png.read(os.path.join(SOURCE, "thumbnail-fernwick.png"))[1],
                         render.THUMBNAIL_HEIGHT)


if __name__ == "__main__":
    unittest.main()
