"""A pedal as a pedalboard's web interface shows it, rebuilt for renders and tests.

Reads a plug-in's Turtle from the built bundle through serdi (the files its
manifest entry names), builds the Mustache context the
interface fills the template and stylesheet with, renders both with pystache
into one page, serves that page and the bundle's modgui folder (as
/resources/...) on a loopback port, and opens it in headless Chromium.

The page carries the board's own rules for a pedal (interface.css: its
sockets, the pedal's place and shadow) and what the board does with a mouse
(interface.js: the drag handle, the zoom, film knobs, cables), so that the
pedal meets them as it would on the board.
"""

import base64
import http.server
import json
import os
import pathlib
import re
import subprocess
import threading
import urllib.parse

import pystache

LV2 = "http://lv2plug.in/ns/lv2core#"
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDF_VALUE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value"
RDFS_LABEL = "http://www.w3.org/2000/01/rdf-schema#label"
RDFS_SEE_ALSO = "http://www.w3.org/2000/01/rdf-schema#seeAlso"
MODGUI = "http://moddevices.com/ns/modgui#"
PPROPS = "http://lv2plug.in/ns/ext/port-props#"
HERE = os.path.dirname(os.path.abspath(__file__))

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
WINDOW = (800, 900)
PAGE_TIMEOUT = 30  # seconds for the page, its pictures and its fonts

_TERM = re.compile(r'<([^>]*)>|(_:\S+)|"((?:[^"\\]|\\.)*)"(?:@[A-Za-z0-9-]+|\^\^<([^>]*)>)?')
_ESCAPES = {"t": "\t", "n": "\n", "r": "\r", '"': '"', "\\": "\\", "'": "'", "b": "\b", "f": "\f"}


def _unescape(text):
    def one(match):
        code = match.group(1)
        if code[0] in "uU":
            return chr(int(code[1:], 16))
        return _ESCAPES[code]
    return re.sub(r"\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|.)", one, text)


def _value(match):
    iri, blank, literal, datatype = match.groups()
    if iri is not None:
        return iri
    if blank is not None:
        return blank
    text = _unescape(literal)
    if datatype and datatype.endswith(("#integer", "#int", "#long")):
        return int(text)
    if datatype and datatype.endswith(("#decimal", "#double", "#float")):
        return float(text)
    return text


def triples(path, prefix):
    """The file's triples as (subject, predicate, object) through serdi, its
    blank nodes named with PREFIX, its relative IRIs made absolute file: IRIs."""
    base = pathlib.Path(path).resolve().as_uri()
    text = subprocess.run(["serdi", "-i", "turtle", "-o", "ntriples", "-p", prefix, path, base],
                          check=True, capture_output=True, text=True).stdout
    result = []
    for line in text.splitlines():
        terms = [_value(m) for m in _TERM.finditer(line)]
        if len(terms) == 3:
            result.append(tuple(terms))
    return result


class Graph:
    def __init__(self, paths):
        self.triples = [t for number, path in enumerate(paths)
                        for t in triples(path, f"f{number}")]

    def objects(self, subject, predicate):
        return [o for s, p, o in self.triples if s == subject and p == predicate]

    def one(self, subject, predicate, default=None):
        found = self.objects(subject, predicate)
        return found[0] if found else default

    def subjects(self, predicate, obj):
        return [s for s, p, o in self.triples if p == predicate and o == obj]


def css_namespace(uri):
    return "_" + re.sub(r"[^A-Za-z0-9_]", "_", uri)


def _path(iri):
    return urllib.parse.unquote(urllib.parse.urlparse(iri).path)


def described(bundle):
    """The plug-ins the bundle's manifest lists, each with the files it names
    for it (rdfs:seeAlso), as hosts find them: {uri: [path, ...]}."""
    manifest = Graph([os.path.join(bundle, "manifest.ttl")])
    return {uri: [_path(iri) for iri in manifest.objects(uri, RDFS_SEE_ALSO)]
            for uri in manifest.subjects(RDF_TYPE, LV2 + "Plugin")}


def pedals(bundle):
    """The plug-ins of the bundle that have a pedal (a modgui:gui), in the
    manifest's order."""
    return [uri for uri, paths in described(bundle).items() if Graph(paths).objects(uri, MODGUI + "gui")]


def read_bundle(bundle, uri):
    """The plug-in's ports and its modgui description, from the built bundle's
    files that its manifest entry names."""
    files = described(bundle)
    if uri not in files:
        raise LookupError(f"{bundle}/manifest.ttl lists no plug-in {uri}")
    graph = Graph(files[uri])
    ports = []
    for node in graph.objects(uri, LV2 + "port"):
        types = graph.objects(node, RDF_TYPE)
        properties = graph.objects(node, LV2 + "portProperty")
        port = {
            "index": graph.one(node, LV2 + "index"),
            "symbol": graph.one(node, LV2 + "symbol"),
            "name": graph.one(node, LV2 + "name"),
            "direction": "input" if LV2 + "InputPort" in types else "output",
            "kind": ("audio" if LV2 + "AudioPort" in types else
                     "control" if LV2 + "ControlPort" in types else "other"),
            "toggled": LV2 + "toggled" in properties,
            "enumeration": LV2 + "enumeration" in properties,
        }
        if port["kind"] == "control":
            port["ranges"] = {key: graph.one(node, LV2 + key)
                              for key in ("minimum", "maximum", "default")}
            port["steps"] = graph.one(node, PPROPS + "rangeSteps")
            port["scalePoints"] = sorted(
                ({"value": graph.one(point, RDF_VALUE), "label": graph.one(point, RDFS_LABEL)}
                 for point in graph.objects(node, LV2 + "scalePoint")),
                key=lambda point: point["value"])
        ports.append(port)
    ports.sort(key=lambda port: port["index"])
    gui = graph.one(uri, MODGUI + "gui")
    controls = [{"index": graph.one(n, LV2 + "index"), "symbol": graph.one(n, LV2 + "symbol"),
                 "name": graph.one(n, LV2 + "name")} for n in graph.objects(gui, MODGUI + "port")]
    controls.sort(key=lambda control: control["index"])

    def local(predicate):
        return _path(graph.one(gui, MODGUI + predicate))

    return {
        "uri": uri,
        "name": graph.one(uri, "http://usefulinc.com/ns/doap#name"),
        "ports": ports,
        "controls": controls,
        "brand": graph.one(gui, MODGUI + "brand"),
        "label": graph.one(gui, MODGUI + "label"),
        "resources": local("resourcesDirectory"),
        "template": local("iconTemplate"),
        "stylesheet": local("stylesheet"),
        "screenshot": local("screenshot"),
        "thumbnail": local("thumbnail"),
    }


def context(plugin):
    """What the interface hands the template and the stylesheet."""
    def listed(direction, kind):
        out = []
        for port in plugin["ports"]:
            if port["direction"] == direction and port["kind"] == kind:
                entry = {"index": port["index"], "symbol": port["symbol"], "name": port["name"]}
                if kind == "control":
                    entry["ranges"] = dict(port["ranges"])
                    entry["scalePoints"] = [dict(point) for point in port["scalePoints"]]
                out.append(entry)
        return out

    return {
        "ns": "?uri=" + urllib.parse.quote(plugin["uri"], safe=""),
        "cns": css_namespace(plugin["uri"]),
        "brand": plugin["brand"],
        "label": plugin["label"],
        "controls": plugin["controls"],
        "effect": {
            "uri": plugin["uri"],
            "name": plugin["name"],
            "ports": {
                "audio": {"input": listed("input", "audio"), "output": listed("output", "audio")},
                "control": {"input": listed("input", "control"), "output": listed("output", "control")},
            },
        },
    }


def render(path, values):
    with open(path, encoding="utf-8") as file:
        return pystache.Renderer(missing_tags="strict").render(file.read(), values)


# Waits for every background picture and the fonts, then has the board set
# each control to its default (the film strip's frame, the switch's state, the
# select's choice) and
# lights the bypass LED of a pedal that is on; the result is left in
# data-ready ("yes") and data-failed (the pictures that did not load).
_PAGE_SCRIPT = """
(function () {
  const controls = %s;
  const pedal = document.querySelector('.mod-pedal');
  const urls = new Set();
  for (const element of pedal.querySelectorAll('*')) {
    const found = getComputedStyle(element).backgroundImage.match(/url\\("?([^")]*)"?\\)/);
    if (found) urls.add(found[1]);
  }
  const failed = [];
  const sizes = {};
  const loads = [...urls].map(url => new Promise(done => {
    const image = new Image();
    image.onload = () => { sizes[url] = [image.naturalWidth, image.naturalHeight]; done(); };
    image.onerror = () => { failed.push(url); done(); };
    image.src = url;
  }));
  Promise.all(loads).then(() => document.fonts.ready).then(() => {
    window.board.start(controls, sizes);
    const light = pedal.querySelector('[mod-role="bypass-light"]');
    if (light) light.classList.add('on');
    document.documentElement.dataset.failed = JSON.stringify(failed);
    document.documentElement.dataset.ready = 'yes';
  });
})();
"""


def _fixture(name):
    with open(os.path.join(HERE, name), encoding="utf-8") as file:
        return file.read()


def page(plugin):
    """The test page of PLUGIN (as read_bundle reads it): the rendered
    stylesheet and template, and its script. Returns (html, rendered
    stylesheet, context)."""
    values = context(plugin)
    css = render(plugin["stylesheet"], values)
    icon = render(plugin["template"], values)
    script = _PAGE_SCRIPT % json.dumps(values["effect"]["ports"]["control"]["input"])
    html = ("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>fernwick</title><link rel=\"icon\" href=\"data:,\">\n"
            "<style>html, body { margin: 0; padding: 0; background: transparent; }</style>\n"
            f"<style>\n{_fixture('interface.css')}</style>\n"
            f"<style>\n{css}</style>\n</head><body><div id=\"stage\">\n{icon}</div>\n"
            f"<script>\n{_fixture('interface.js')}</script>\n"
            f"<script>{script}</script>\n</body></html>\n")
    return html, css, values


class Server:
    """The page at /, the resources directory at /resources/ (the query is
    ignored), on a loopback port; every request is recorded as (path, status)."""

    def __init__(self, html, resources):
        self.requests = []
        lock = threading.Lock()
        root = os.path.realpath(resources)
        body = html.encode("utf-8")
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
                status, data, kind = 404, b"not found", "text/plain"
                if path == "/":
                    status, data, kind = 200, body, "text/html; charset=utf-8"
                elif path.startswith("/resources/"):
                    file = os.path.realpath(os.path.join(root, path[len("/resources/"):]))
                    if file.startswith(root + os.sep) and os.path.isfile(file):
                        with open(file, "rb") as f:
                            status, data = 200, f.read()
                        kind = {".png": "image/png", ".css": "text/css",
                                ".html": "text/html"}.get(os.path.splitext(file)[1],
                                                          "application/octet-stream")
                with lock:
                    server.requests.append((path, status))
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        self.thread.join(timeout=10)


def browser():
    """Headless Chromium through chromedriver: fixed window, scale 1, a
    transparent page background, the console kept."""
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service

    options = Options()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--hide-scrollbars",
                     f"--window-size={WINDOW[0]},{WINDOW[1]}", "--force-device-scale-factor=1",
                     "--disable-gpu", "--disable-extensions", "--no-first-run",
                     "--disable-background-networking", "--font-render-hinting=none"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_page_load_timeout(PAGE_TIMEOUT)
    driver.set_script_timeout(PAGE_TIMEOUT)
    driver.execute_cdp_cmd("Emulation.setDefaultBackgroundColorOverride",
                           {"color": {"r": 0, "g": 0, "b": 0, "a": 0}})
    return driver


def open_page(driver, url):
    """Loads the page and waits, at most PAGE_TIMEOUT seconds, for its
    pictures and fonts; returns the pictures that failed to load."""
    from selenium.webdriver.support.ui import WebDriverWait

    driver.get(url)
    WebDriverWait(driver, PAGE_TIMEOUT).until(
        lambda d: d.execute_script("return document.documentElement.dataset.ready") == "yes",
        message=f"the page's pictures and fonts did not load within {PAGE_TIMEOUT} s")
    return json.loads(driver.execute_script("return document.documentElement.dataset.failed"))


def screenshot(driver):
    """The pedal element at its natural size, as PNG bytes with a clear background."""
    x, y, width, height = driver.execute_script(
        "const r = document.querySelector('.mod-pedal').getBoundingClientRect();"
        "return [r.x, r.y, r.width, r.height];")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": False,
        "clip": {"x": x, "y": y, "width": width, "height": height, "scale": 1}})
    return base64.b64decode(shot["data"])
