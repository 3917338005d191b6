"""What a harness expects the program's screen to show: the sixteen colours, as red,
green and blue by colour index, and the framebuffer the program computes for a seed
and its words (drawn off-screen by the frame-dump tool)."""

import subprocess

from png_reader import read_png

EGA = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]


def framedump_pixels(framedump, seed_seconds, words, path):
    """The closing screen of a run with this calendar second and these words, as rows
    of colour indices; the PNG is left at path."""
    subprocess.run([framedump, str(seed_seconds), *words, path], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, timeout=30)
    return read_png(path)["pixels"]
