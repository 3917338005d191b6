#!/usr/bin/env python3
"""Serves the page on this machine only (127.0.0.1): its own files from the folder it
was built into, and nothing else of that folder (not the build's cache, makefiles or
libraries). Every address of the page, whatever its words, is the page itself: a very
long one (a browser sends up to 2 MB) is served too, so that the page says what the
program makes of its words. Each file is sent with its validators (ETag and
Last-Modified) and "no-cache": the browser asks again each time, so a rebuilt page is
seen at once, and a file it already has is answered with 304 and no body, so a reload
costs next to nothing. The build writes a brotli and a gzip copy beside each text file
and the program: each is sent to a browser that takes it (Accept-Encoding), with Vary,
so a cache keeps them apart. It speaks HTTP/1.1 and keeps the connection open, so the
files a page asks for at once come without a new connection each.

usage: serve.py <folder> [PORT]     (default 8640; 0: any free port)
"""
import email.utils
import functools
import http.server
import os
import sys
import urllib.parse

# The page's files and their types; "/" is index.html.
PAGE_FILES = {
    "index.html": "text/html; charset=utf-8",
    "quorvane-page.js": "text/javascript; charset=utf-8",
    "quorvane.js": "text/javascript; charset=utf-8",
    "quorvane.wasm": "application/wasm",
    "quorvane-worker.js": "text/javascript; charset=utf-8",
    "quorvane.webmanifest": "application/manifest+json",
    "quorvane-48.png": "image/png",
    "quorvane-192.png": "image/png",
    "quorvane-256.png": "image/png",
    "quorvane-512.png": "image/png",
}
# The files the build also writes compressed (NAME.br, NAME.gz; the PNGs are already
# compressed), and the encodings by the server's preference: the smaller first.
COMPRESSED = ["index.html", "quorvane-page.js", "quorvane.js", "quorvane.wasm",
              "quorvane-worker.js", "quorvane.webmanifest"]
ENCODINGS = [("br", ".br"), ("gzip", ".gz")]
# The longest request line taken (the address with its words): a little more than the
# longest address a browser sends.
LONGEST_REQUEST_LINE = 2 * 1024 * 1024 + 4096


def accepted(header):
    """The encodings an Accept-Encoding header takes (a q of 0 refuses one)."""
    taken = set()
    for item in (header or "").split(","):
        name, _, rest = item.strip().partition(";")
        quality = 1.0
        for parameter in rest.split(";"):
            key, _, value = parameter.strip().partition("=")
            if key.strip() == "q":
                try:
                    quality = float(value)
                except ValueError:
                    quality = 0.0
        if quality > 0:
            taken.add(name.strip().lower())
    return taken


class PageHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # keep-alive: every answer says its length
    timeout = 120  # seconds a kept connection may stay idle before it is closed

    def __init__(self, *args, directory, quiet=False, **kwargs):
        self.directory = directory
        self.quiet = quiet
        super().__init__(*args, **kwargs)

    # As the standard handler reads a request, with room for a long address.
    def handle_one_request(self):
        try:
            self.raw_requestline = self.rfile.readline(LONGEST_REQUEST_LINE + 1)
            if len(self.raw_requestline) > LONGEST_REQUEST_LINE:
                self.requestline = self.request_version = self.command = ""
                self.send_error(414, "The address is longer than any browser sends")
                return
            if not self.raw_requestline:
                self.close_connection = True
                return
            if not self.parse_request():
                return
            if self.command not in ("GET", "HEAD"):
                self.send_error(501, "Only GET and HEAD")
                return
            self.answer(self.command == "GET")
            self.wfile.flush()
        except (TimeoutError, ConnectionError):  # idle too long, or the browser has gone
            self.close_connection = True

    def answer(self, with_body):
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        name = path.lstrip("/") or "index.html"
        file = os.path.join(self.directory, name) if name in PAGE_FILES else None
        if file is None or not os.path.isfile(file):
            self.send_error(404, "Not one of the page's files")
            return
        # The compressed copy the browser takes, where the build wrote it and it is no
        # older than its file (one changed by hand since is sent as it is now; gzip and
        # brotli give their copy the file's own time, brotli to the second): its own
        # ETag, so a browser's copy in one encoding is never taken for the other.
        encoding = None
        if name in COMPRESSED:
            taken = accepted(self.headers.get("Accept-Encoding"))
            for candidate, suffix in ENCODINGS:
                if candidate in taken and os.path.isfile(file + suffix) and \
                        int(os.stat(file + suffix).st_mtime) >= int(os.stat(file).st_mtime):
                    encoding, file = candidate, file + suffix
                    break
        info = os.stat(file)
        tag = '"%x-%x%s"' % (info.st_size, info.st_mtime_ns, "-" + encoding if encoding else "")
        modified = email.utils.formatdate(info.st_mtime, usegmt=True)
        if self.unchanged(tag, int(info.st_mtime)):
            self.send_response(304)
            self.validators(tag, modified, name)  # no body, by definition: no length
            self.end_headers()
            return
        with open(file, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", PAGE_FILES[name])
        if encoding:
            self.send_header("Content-Encoding", encoding)
        self.send_header("Content-Length", str(len(body)))
        self.validators(tag, modified, name)
        self.end_headers()
        if with_body:
            self.wfile.write(body)

    def validators(self, tag, modified, name):
        if name in COMPRESSED:
            self.send_header("Vary", "Accept-Encoding")
        self.send_header("ETag", tag)
        self.send_header("Last-Modified", modified)
        self.send_header("Cache-Control", "no-cache")  # asked again each time: a rebuild is seen at once
        self.send_header("Referrer-Policy", "no-referrer")  # no long address sent back

    # Whether the browser's copy is this file: its ETag among If-None-Match, or, without
    # that header, If-Modified-Since no earlier than the file's last change.
    def unchanged(self, tag, mtime):
        wanted = self.headers.get("If-None-Match")
        if wanted is not None:
            return any(t.strip() in (tag, "W/" + tag, "*") for t in wanted.split(","))
        since = self.headers.get("If-Modified-Since")
        if since is None:
            return False
        try:
            when = email.utils.parsedate_to_datetime(since).timestamp()
        except (TypeError, ValueError, IndexError, OverflowError):
            return False
        return mtime <= when

    def log_message(self, format, *args):
        if not self.quiet:
            # The request line without its words, which can be very long.
            sys.stderr.write("%s %s\n" % (self.log_date_time_string(), (format % args)[:200]))


def server(directory, port, quiet=False):
    handler = functools.partial(PageHandler, directory=directory, quiet=quiet)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
    httpd.daemon_threads = True
    return httpd


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[-1])
    directory = sys.argv[1]
    if not os.path.isfile(os.path.join(directory, "index.html")):
        sys.exit(f"serve.py: {directory} holds no built page (index.html)")
    httpd = server(directory, int(sys.argv[2]) if len(sys.argv) == 3 else 8640)
    port = httpd.server_address[1]
    print(f"Quorvane's page: http://127.0.0.1:{port}/?N:120&L:G   (Ctrl+C stops serving it)",
          flush=True)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
