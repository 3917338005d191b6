"""An X server of a test's own (Xvfb) and what a test does with it: xdotool, and through
libX11 the pixels of a window and the message a window manager sends to close it."""

import ctypes
import os
import select
import subprocess
import time

from harness import TestFailure, check


def start_xvfb(log=subprocess.DEVNULL, screen=(1920, 1080)):
    """Starts Xvfb on a free display (it picks the number); returns it and the name.
    The server's output goes to the log (a file, or nowhere)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{screen[0]}x{screen[1]}x24",
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 15
    while not number.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        ready, _, _ = select.select([read_end], [], [], max(remaining, 0))
        if not ready:
            server.kill()
            raise TestFailure("Xvfb did not start")
        chunk = os.read(read_end, 16)
        if not chunk:
            raise TestFailure("Xvfb ended at start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def stop_xvfb(server):
    """Ends a server start_xvfb started, and waits until it has gone."""
    server.kill()
    server.wait()


def wait_until(what, condition, seconds):
    """The condition's first true value, asked every 50 ms for up to that long."""
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TestFailure(f"timed out waiting for {what}")
        time.sleep(0.05)


def xdotool(env, *args, check_status=True):
    result = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                            timeout=10)
    if check_status and result.returncode != 0:
        raise TestFailure(f"xdotool {' '.join(args)}: {result.stderr.strip()}")
    return result


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int),
                ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
                ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong),
                ("blue_mask", ctypes.c_ulong)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class X11:
    CLIENT_MESSAGE, Z_PIXMAP, ALL_PLANES = 33, 2, 0xFFFFFFFF

    def __init__(self, display_name):
        self.lib = ctypes.CDLL("libX11.so.6")
        lib = self.lib
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XInternAtom.restype = ctypes.c_ulong
        lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                   ctypes.c_long, ctypes.POINTER(XEvent)]
        lib.XGetImage.restype = ctypes.POINTER(XImage)
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        lib.XFlush.argtypes = [ctypes.c_void_p]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = lib.XOpenDisplay(display_name.encode())
        check(self.display, f"cannot open display {display_name} with libX11")

    def close(self):
        self.lib.XCloseDisplay(self.display)

    def send_delete_window(self, window):
        """What a window manager sends when the user closes a window."""
        event = XEvent()
        event.xclient.type = self.CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        check(self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event)),
              "XSendEvent failed")
        self.lib.XSync(self.display, 0)

    def window_pixels(self, window, width, height):
        """The window's contents: for each row, its red, green and blue planes (one
        bytes object each, a byte a pixel)."""
        image = self.lib.XGetImage(self.display, window, 0, 0, width, height,
                                   self.ALL_PLANES, self.Z_PIXMAP)
        check(image, "XGetImage failed")
        img = image.contents
        check(img.bits_per_pixel == 32 and img.red_mask == 0xFF0000 and
              img.green_mask == 0xFF00 and img.blue_mask == 0xFF and img.byte_order == 0,
              "unexpected X image format")
        data = ctypes.string_at(img.data, img.bytes_per_line * height)
        stride = img.bytes_per_line
        self.lib.XDestroyImage(image)
        rows = []
        for y in range(height):
            line = data[y * stride:y * stride + width * 4]
            rows.append((line[2::4], line[1::4], line[0::4]))  # red, green, blue planes
        return rows
