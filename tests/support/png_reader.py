"""Reading the PNG files the program writes (paletted images only)."""

import struct
import zlib

from harness import check


def read_png(path):
    """Returns a dict: width, height, colour_type, bit_depth, palette, phys, pixels
    (rows of colour indices, one bytes object a row)."""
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
    check(image.get("colour_type") == 3, f"{path}: colour type {image.get('colour_type')}, "
          "not paletted")
    raw = zlib.decompress(idat)
    w, h, depth = image["width"], image["height"], image["bit_depth"]
    stride = (w * depth + 7) // 8
    rows, previous = [], bytearray(stride)
    for y in range(h):
        filt = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 1] if i > 0 else 0
            up = previous[i]
            corner = previous[i - 1] if i > 0 else 0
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
        previous = line
        per_byte = 8 // depth
        mask = (1 << depth) - 1
        pixels = bytearray(w)
        for x in range(w):
            byte = line[x // per_byte]
            shift = 8 - depth * (x % per_byte + 1)
            pixels[x] = (byte >> shift) & mask
        rows.append(bytes(pixels))
    image["pixels"] = rows
    return image
