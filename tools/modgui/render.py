#!/usr/bin/python3
"""Renders the pedal in headless Chromium as a pedalboard's web interface would.

    render.py BUNDLE OUT_DIR PAGE

BUNDLE is the built fernwick.lv2; its template and stylesheet are filled from
its Turtle, the page is written to PAGE and served with BUNDLE's modgui folder,
and OUT_DIR gets screenshot-fernwick.png (the pedal at its natural size, on a
clear background) and thumbnail-fernwick.png (the same, THUMBNAIL_HEIGHT
pixels high).
"""

import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pedal  # noqa: E402
import png  # noqa: E402

THUMBNAIL_HEIGHT = 64


def shoot(bundle, page_path=None):
    """(screenshot PNG bytes, pictures that failed, requests the server saw)."""
    plugin = pedal.read_bundle(bundle)
    html, _, _ = pedal.page(bundle, plugin)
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
        print("usage: render.py BUNDLE OUT_DIR PAGE", file=sys.stderr)
        return 2
    bundle, out, page_path = argv[1:]
    data, failed, requests = shoot(bundle, page_path)
    missing = failed + [f"{path} ({status})" for path, status in requests if status != 200]
    if missing:
        print("render.py: pictures that did not load: " + ", ".join(missing), file=sys.stderr)
        return 1
    shot = png.decode(data)
    screenshot_path = os.path.join(out, "screenshot-fernwick.png")
    thumbnail_path = os.path.join(out, "thumbnail-fernwick.png")
    os.makedirs(out, exist_ok=True)
    png.write(screenshot_path, *shot)
    png.write(thumbnail_path, *thumbnail(shot))
    for path in (screenshot_path, thumbnail_path):
        width, height, _ = png.read(path)
        print(f"{path}: {width} x {height}, {os.path.getsize(path)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
