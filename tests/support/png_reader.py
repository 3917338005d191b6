"""Reading PNG files without interlacing: the paletted ones the program writes, and the
8-bit RGB and RGBA ones of the icon tool and a browser's canvas."""

import struct
import zlib

from harness import check


def _chunks(path):
    """The header's fields (width, height, bit depth, colour type), the palette and
    pHYs chunks (None where absent), and the image data as stored (deflated)."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path}: not a PNG")
    pos, idat, image = 8, b"", {"palette": None, "phys": None}
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        check(len(body) == length, f"{path}: truncated")
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            image.update(width=w, height=h, bit_depth=depth, colour_type=ctype)
            check(interlace == 0, f"{path}: interlaced")
        elif kind == b"PLTE":
            image["palette"] = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"pHYs":
            image["phys"] = struct.unpack(">IIB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    return image, idat


def _unfiltered_rows(raw, stride, height, unit):
    """The rows of the image data with each row's filter undone; unit: the bytes of a
    pixel (1 for fewer than 8 bits a pixel), the distance of a byte's left neighbour."""
    rows, previous = [], bytearray(stride)
    for y in range(height):
        filt = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - unit] if i >= unit else 0
            up = previous[i]
            corner = previous[i - unit] if i >= unit else 0
            if filt == 1:
                line[i] = (line[i] + left) & 255
            elif filt == 2:
                line[i] = (line[i] + up) & 255
            elif filt == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif filt == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        previous = line
    return rows


def read_png(path):
    """A paletted PNG. Returns a dict: width, height, colour_type, bit_depth, palette,
    phys, pixels (rows of colour indices, one bytes object a row)."""
    image, idat = _chunks(path)
    check(image.get("colour_type") == 3, f"{path}: colour type {image.get('colour_type')}, "
          "not paletted")
    raw = zlib.decompress(idat)
    w, h, depth = image["width"], image["height"], image["bit_depth"]
    per_byte = 8 // depth
    mask = (1 << depth) - 1
    rows = []
    for line in _unfiltered_rows(raw, (w * depth + 7) // 8, h, 1):
        pixels = bytearray(w)
        for x in range(w):
            byte = line[x // per_byte]
            shift = 8 - depth * (x % per_byte + 1)
            pixels[x] = (byte >> shift) & mask
        rows.append(bytes(pixels))
    image["pixels"] = rows
    return image


RGB, RGBA = 2, 6  # the colour types


def read_png_rgb(path, colour_types=(RGB, RGBA)):
    """An 8-bit PNG of one of these colour types: its width, height and rows of RGB
    bytes (three a pixel; an alpha channel is dropped)."""
    image, idat = _chunks(path)
    depth, colour = image.get("bit_depth"), image.get("colour_type")
    check(depth == 8 and colour in colour_types,
          f"{path}: depth {depth}, colour type {colour}, not 8-bit "
          + " or ".join({RGB: "RGB", RGBA: "RGBA"}[c] for c in colour_types))
    raw = zlib.decompress(idat)
    w, h = image["width"], image["height"]
    channels = 3 if colour == RGB else 4
    rows = []
    for line in _unfiltered_rows(raw, w * channels, h, channels):
        if channels == 3:
            rows.append(bytes(line))
            continue
        rgb = bytearray(w * 3)
        for c in range(3):
            rgb[c::3] = line[c::4]
        rows.append(bytes(rgb))
    return w, h, rows
