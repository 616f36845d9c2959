#!/usr/bin/python3
"""Renders each pedal of the bundle in headless Chromium as a pedalboard's web
interface would.

    render.py BUNDLE OUT_DIR PAGE_DIR

BUNDLE is the built fernwick.lv2. For each plug-in of its manifest that has
a pedal (a modgui:gui), the template and stylesheet are filled from its
Turtle, the page is written to PAGE_DIR/page-NAME.html and served with
BUNDLE's modgui folder, and OUT_DIR gets the screenshot (the pedal at its
natural size, on a clear background) and the thumbnail (the same,
THUMBNAIL_HEIGHT pixels high) under the names that its modgui:screenshot and
modgui:thumbnail give them (screenshot-fernwick.png, thumbnail-cabinet.png).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pedal  # noqa: E402
import png  # noqa: E402

THUMBNAIL_HEIGHT = 64


def shoot(plugin, page_path=None):
    """(screenshot PNG bytes, pictures that failed, requests the server saw)."""
    html, _, _ = pedal.page(plugin)
    if page_path:
        os.makedirs(os.path.dirname(os.path.abspath(page_path)), exist_ok=True)
        with open(page_path, "w", encoding="utf-8") as file:
            file.write(html)
    with pedal.Server(html, plugin["resources"]) as server:
        driver = pedal.browser()
        try:
            failed = pedal.open_page(driver, server.url)
            data = pedal.screenshot(driver)
        finally:
            driver.quit()
    return data, failed, server.requests


def thumbnail(picture, height=THUMBNAIL_HEIGHT):
    width, tall, pixels = picture
    new_width = max(1, round(width * height / tall))
    return new_width, height, png.shrink(width, tall, pixels, new_width, height)


def main(argv):
    if len(argv) != 4:
        print("usage: render.py BUNDLE OUT_DIR PAGE_DIR", file=sys.stderr)
        return 2
    bundle, out, pages = argv[1:]
    uris = pedal.pedals(bundle)
    if not uris:
        print(f"render.py: no plug-in of {bundle} has a pedal", file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    for uri in uris:
        plugin = pedal.read_bundle(bundle, uri)
        name = os.path.splitext(os.path.basename(plugin["template"]))[0].removeprefix("icon-")
        data, failed, requests = shoot(plugin, os.path.join(pages, f"page-{name}.html"))
        missing = failed + [f"{path} ({status})" for path, status in requests if status != 200]
        if missing:
            print(f"render.py: pictures of {uri} that did not load: " + ", ".join(missing), file=sys.stderr)
            return 1
        shot = png.decode(data)
        screenshot_path = os.path.join(out, os.path.basename(plugin["screenshot"]))
        thumbnail_path = os.path.join(out, os.path.basename(plugin["thumbnail"]))
        png.write(screenshot_path, *shot)
        png.write(thumbnail_path, *thumbnail(shot))
        for path in (screenshot_path, thumbnail_path):
            width, height, _ = png.read(path)
            print(f"{path}: {width} x {height}, {os.path.getsize(path)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
