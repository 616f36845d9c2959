"""Reads, writes and shrinks 8-bit PNG pictures with the standard library.

Enough for what rsvg-convert and Chromium write: bit depth 8, colour type 6
(RGBA) or 2 (RGB, read as opaque), not interlaced. A picture is
(width, height, pixels) with pixels a bytes object of width * height * 4.
"""

import struct
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def _chunks(data):
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    at = len(SIGNATURE)
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length]
        at += 12 + length


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def decode(data):
    header = None
    compressed = bytearray()
    for kind, body in _chunks(data):
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed += body
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("PNG without a header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        raise ValueError(f"unsupported PNG: depth {depth}, colour type {colour}, interlace {interlace}")
    channels = 4 if colour == 6 else 3
    stride = width * channels
    raw = zlib.decompress(bytes(compressed))
    if len(raw) != height * (stride + 1):
        raise ValueError("PNG data of the wrong length")
    previous = bytearray(stride)
    rows = []
    for y in range(height):
        start = y * (stride + 1)
        kind = raw[start]
        line = bytearray(raw[start + 1:start + 1 + stride])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                up_left = previous[i - channels] if i >= channels else 0
                line[i] = (line[i] + _paeth(left, previous[i], up_left)) & 0xFF
        elif kind != 0:
            raise ValueError(f"unknown PNG filter {kind}")
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        rgba = bytearray(width * height * 4)
        rgba[0::4], rgba[1::4], rgba[2::4] = pixels[0::3], pixels[1::3], pixels[2::3]
        rgba[3::4] = b"\xff" * (width * height)
        pixels = bytes(rgba)
    return width, height, pixels


def read(path):
    with open(path, "rb") as file:
        return decode(file.read())


def encode(width, height, pixels):
    stride = width * 4
    raw = b"".join(b"\x00" + pixels[y * stride:(y + 1) * stride] for y in range(height))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    return (SIGNATURE + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, width, height, pixels):
    with open(path, "wb") as file:
        file.write(encode(width, height, pixels))


def _weights(source, target):
    """For each target pixel, the source pixels it covers and by how much."""
    scale = source / target
    table = []
    for t in range(target):
        begin, end = t * scale, (t + 1) * scale
        row = []
        s = int(begin)
        while s < end and s < source:
            cover = min(end, s + 1) - max(begin, s)
            if cover > 1e-9:
                row.append((s, cover / scale))
            s += 1
        table.append(row)
    return table


def shrink(width, height, pixels, new_width, new_height):
    """Area-averaged scaling, in premultiplied alpha so that clear pixels
    lend no colour to their neighbours."""
    premultiplied = []
    for i in range(0, len(pixels), 4):
        a = pixels[i + 3] / 255.0
        premultiplied.append((pixels[i] * a, pixels[i + 1] * a, pixels[i + 2] * a, pixels[i + 3]))
    across = _weights(width, new_width)
    down = _weights(height, new_height)
    rows = []
    for y in range(height):
        line = premultiplied[y * width:(y + 1) * width]
        out = []
        for row in across:
            acc = [0.0, 0.0, 0.0, 0.0]
            for s, w in row:
                p = line[s]
                for c in range(4):
                    acc[c] += p[c] * w
            out.append(acc)
        rows.append(out)
    result = bytearray(new_width * new_height * 4)
    for y, column in enumerate(down):
        for x in range(new_width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for s, w in column:
                p = rows[s][x]
                for c in range(4):
                    acc[c] += p[c] * w
            alpha = acc[3]
            at = (y * new_width + x) * 4
            if alpha > 0:
                for c in range(3):
                    result[at + c] = min(255, round(acc[c] * 255.0 / alpha))
            result[at + 3] = min(255, round(alpha))
    return bytes(result)


def difference(a, b):
    """(mean absolute channel difference in levels, share of pixels whose
    every channel is within 8 levels) of two pictures of the same size."""
    (wa, ha, pa), (wb, hb, pb) = a, b
    if (wa, ha) != (wb, hb):
        raise ValueError(f"sizes differ: {wa}x{ha} and {wb}x{hb}")
    total = 0
    close = 0
    for i in range(0, len(pa), 4):
        worst = 0
        for c in range(4):
            d = abs(pa[i + c] - pb[i + c])
            total += d
            worst = max(worst, d)
        if worst <= 8:
            close += 1
    count = wa * ha
    return total / (count * 4), close / count
