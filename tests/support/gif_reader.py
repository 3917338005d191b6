"""Reads back an animated GIF as the program records it: each frame's rectangle of
colour indices written over the picture so far (no disposal, an index marked
transparent left as it was). Enough for a harness to compare a terminal's screen with
the run's own recording; not a general GIF reader."""


def _sub_blocks(data, at):
    """The bytes of the sub-blocks from at, and where they end."""
    out = bytearray()
    while data[at]:
        out += data[at + 1:at + 1 + data[at]]
        at += 1 + data[at]
    return bytes(out), at + 1


def _lzw(data, minimum):
    clear, end = 1 << minimum, (1 << minimum) + 1
    size, table, previous, out = minimum + 1, None, None, bytearray()
    bits = value = 0
    for byte in data:
        value |= byte << bits
        bits += 8
        while bits >= size:
            code = value & ((1 << size) - 1)
            value >>= size
            bits -= size
            if code == clear:
                table = [bytes([i]) for i in range(clear)] + [b"", b""]
                size, previous = minimum + 1, None
                continue
            if code == end:
                return bytes(out)
            if previous is None:
                entry = table[code]
            elif code < len(table):
                entry = table[code]
                table.append(previous + entry[:1])
            else:
                entry = previous + previous[:1]
                table.append(entry)
            out += entry
            previous = entry
            if len(table) == (1 << size) and size < 12:
                size += 1
    return bytes(out)


def read_gif(path, stop_after=None):
    """The picture after the last frame (or after frame stop_after, counted from 1), as
    rows of colour indices, and the number of frames read."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:6] not in (b"GIF87a", b"GIF89a"):
        raise ValueError("not a GIF")
    width, height = data[6] | data[7] << 8, data[8] | data[9] << 8
    flags, at = data[10], 13
    if flags & 0x80:
        at += 3 << ((flags & 7) + 1)
    canvas = [[0] * width for _ in range(height)]
    transparent, frames = None, 0
    while at < len(data) and data[at] != 0x3B:
        if data[at] == 0x21:
            label = data[at + 1]
            body, at = _sub_blocks(data, at + 2)
            if label == 0xF9:
                transparent = body[3] if body[0] & 1 else None
            continue
        if data[at] != 0x2C:
            raise ValueError("unexpected block %#x" % data[at])
        left, top = data[at + 1] | data[at + 2] << 8, data[at + 3] | data[at + 4] << 8
        w, h = data[at + 5] | data[at + 6] << 8, data[at + 7] | data[at + 8] << 8
        flags, at = data[at + 9], at + 10
        if flags & 0x80:
            at += 3 << ((flags & 7) + 1)
        if flags & 0x40:
            raise ValueError("interlaced frames are not read")
        minimum = data[at]
        packed, at = _sub_blocks(data, at + 1)
        pixels = _lzw(packed, minimum)
        for y in range(h):
            row = canvas[top + y]
            for x in range(w):
                index = pixels[y * w + x]
                if index != transparent:
                    row[left + x] = index
        frames += 1
        transparent = None
        if frames == stop_after:
            break
    return canvas, frames
