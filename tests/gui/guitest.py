"""Helpers for the window tests: a private X server, the gallery as a child process,
xdotool input, and screenshots (X window dumps read directly, written as PNG).

Standard library only. Scripts in scripts/ import this module.
"""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77  # CTest's SKIP_RETURN_CODE for missing tools

SKINS = ["Carbon", "Amakrits", "Light", "Luna", "Smokey Quartz Kamri"]
GALLERY_TITLE = "Glimmerax Control Gallery"


class Failure(Exception):
    pass


def require_tools(*tools):
    """Exits with SKIP when one of the programs is not installed."""
    missing = [t for t in tools if shutil.which(t) is None]
    if missing:
        print("skipped: not installed: " + ", ".join(missing))
        sys.exit(SKIP)


# --- the X server -------------------------------------------------------------------------


class XServer:
    """Xvfb on a display number it picks itself; software OpenGL for its clients."""

    def __init__(self, width=1280, height=1024):
        self.proc = None
        self.display = None
        self.size = (width, height)

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % self.size, "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 30
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                chunk = pipe.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            self.__exit__(None, None, None)
            raise Failure("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return False

    def env(self, extra=None):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        env.pop("WAYLAND_DISPLAY", None)
        if extra:
            env.update(extra)
        return env


# --- the program under test ---------------------------------------------------------------


class Program:
    """A child process whose standard output is collected line by line."""

    def __init__(self, argv, env, commands=False):
        """commands: the program reads lines from a pipe that send() writes to."""
        self.lines = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     stdin=subprocess.PIPE if commands else subprocess.DEVNULL)
        self.stderr = []
        self._threads = [
            threading.Thread(target=self._read, args=(self.proc.stdout, self.lines), daemon=True),
            threading.Thread(target=self._read, args=(self.proc.stderr, self.stderr), daemon=True),
        ]
        for t in self._threads:
            t.start()

    def _read(self, stream, into):
        for raw in stream:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self.cond:
                into.append(line)
                self.cond.notify_all()

    def wait_line(self, pattern, timeout=30.0, start=0):
        """The first output line from index `start` matching the regular expression."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines[start:]:
                    if rx.search(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    break
                self.cond.wait(min(left, 0.2))
        raise Failure("no output line matching %r within %.0f s; output so far:\n  %s%s" % (
            pattern, timeout, "\n  ".join(self.lines[start:]), self.stderr_tail()))

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def mark(self):
        with self.cond:
            return len(self.lines)

    def stderr_tail(self):
        with self.cond:
            tail = self.stderr[-40:]
        return ("\nstandard error:\n  " + "\n  ".join(tail)) if tail else ""

    def stop(self, timeout=60.0):
        """Asks the program to quit (SIGTERM) and returns its exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            status = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("the program did not quit within %.0f s%s" % (timeout, self.stderr_tail()))
        for t in self._threads:
            t.join(5)
        return status


def checked_env():
    """Environment for runs that must end clean under the sanitizers.

    The software OpenGL driver keeps a few blocks to the end (tests/gui/lsan.supp). Its
    frames have no frame pointers, so leaks are traced with the slow unwinder, and with
    the simpler of Mesa's software drivers, which allocates far less than the JIT one.
    """
    asan = os.environ.get("ASAN_OPTIONS", "detect_leaks=1")
    lsan = os.environ.get("LSAN_OPTIONS", "")
    here = os.path.dirname(os.path.abspath(__file__))
    return {
        "ASAN_OPTIONS": ":".join(filter(None, [asan, "fast_unwind_on_malloc=0"])),
        "LSAN_OPTIONS": ":".join(filter(None, [
            lsan, "suppressions=" + os.path.join(here, "lsan.supp"), "print_suppressions=0"])),
        "GALLIUM_DRIVER": "softpipe",
    }


def start_gallery(gallery, server, skin=None, extra_args=(), env=None):
    argv = [gallery] + (["--skin", skin] if skin else []) + list(extra_args)
    return Program(argv, server.env(env))


def parse_layout(lines):
    """{name: (x, y, w, h)} from the gallery's "layout:" lines."""
    layout = {}
    for line in lines:
        m = re.match(r"layout: (-?\d+) (-?\d+) (\d+) (\d+) (.+)$", line)
        if m:
            layout[m.group(5)] = tuple(int(m.group(i)) for i in range(1, 5))
    return layout


# --- xdotool ------------------------------------------------------------------------------


def xdotool(server, *args):
    result = subprocess.run(["xdotool"] + [str(a) for a in args], env=server.env(),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    if result.returncode != 0:
        raise Failure("xdotool %s failed: %s" % (" ".join(map(str, args)),
                                                 result.stderr.decode().strip()))
    return result.stdout.decode().strip()


def find_window(server, title, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(title) + "$"],
                                env=server.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, timeout=30)
        ids = result.stdout.decode().split()
        if ids:
            return int(ids[0])
        time.sleep(0.2)
    raise Failure("no window named %r" % title)


class Mouse:
    """Moves and clicks relative to a window's top-left corner."""

    def __init__(self, server, window):
        self.server = server
        self.window = window

    def move(self, x, y):
        xdotool(self.server, "mousemove", "--window", self.window, x, y)

    def click(self, x, y, button=1):
        self.move(x, y)
        xdotool(self.server, "click", button)

    def down(self, x, y, button=1):
        self.move(x, y)
        xdotool(self.server, "mousedown", button)

    def up(self, button=1):
        xdotool(self.server, "mouseup", button)

    def centre(self, rect):
        x, y, w, h = rect
        return x + w // 2, y + h // 2


def type_text(server, text):
    xdotool(server, "type", "--delay", "40", text)


def key(server, *names):
    xdotool(server, "key", "--delay", "40", *names)


# --- screenshots --------------------------------------------------------------------------


class Image:
    """RGB pixels, row by row."""

    def __init__(self, width, height, rows):
        self.width = width
        self.height = height
        self.rows = rows  # list of bytes, 3 per pixel

    def pixel(self, x, y):
        row = self.rows[y]
        return tuple(row[3 * x:3 * x + 3])

    def region(self, x, y, w, h):
        for yy in range(max(0, y), min(self.height, y + h)):
            for xx in range(max(0, x), min(self.width, x + w)):
                yield self.pixel(xx, yy)


def read_xwd(data):
    """An X window dump (xwd) of a TrueColor window as an Image."""
    fields = struct.unpack(">25I", data[:100])
    (header_size, _version, pixmap_format, depth, width, height, _xoffset, byte_order,
     _bitmap_unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, visual_class,
     red_mask, green_mask, blue_mask, _bits_per_rgb, _entries, ncolors) = fields[:20]
    if pixmap_format != 2 or visual_class not in (4, 5) or bits_per_pixel not in (24, 32):
        raise Failure("unsupported window dump: format %d, class %d, %d bits per pixel" % (
            pixmap_format, visual_class, bits_per_pixel))
    offset = header_size + 12 * ncolors
    step = bits_per_pixel // 8
    order = "<" if byte_order == 0 else ">"

    def shift_of(mask):
        return (mask & -mask).bit_length() - 1

    shifts = [(m, shift_of(m)) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * step]
        out = bytearray(3 * width)
        for x in range(width):
            chunk = line[x * step:(x + 1) * step]
            if step == 4:
                value = struct.unpack(order + "I", chunk)[0]
            else:
                value = int.from_bytes(chunk, "little" if byte_order == 0 else "big")
            for i, (mask, shift) in enumerate(shifts):
                out[3 * x + i] = (value & mask) >> shift
        rows.append(bytes(out))
    del depth
    return Image(width, height, rows)


def write_png(image, path):
    raw = b"".join(b"\x00" + row for row in image.rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", image.width, image.height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))
    with open(path, "wb") as f:
        f.write(png)


def read_png(path):
    """Reads the 8-bit RGB PNG files write_png makes (no other kinds)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 8
    width = height = 0
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, bit_depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (bit_depth, colour, interlace) != (8, 2, 0):
                raise Failure("%s: not an 8-bit RGB PNG" % path)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = 3 * width
    rows = []
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 3] if i >= 3 else 0
            b = prev[i]
            c = prev[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append(bytes(line))
        prev = line
    return Image(width, height, rows)


def screenshot(server, window, path=None):
    """Dumps the window with xwd; returns the Image (and writes a PNG when path is given)."""
    with tempfile.NamedTemporaryFile(suffix=".xwd") as tmp:
        result = subprocess.run(["xwd", "-silent", "-id", str(window), "-out", tmp.name],
                                env=server.env(), stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 0:
            raise Failure("xwd failed: " + result.stderr.decode().strip())
        with open(tmp.name, "rb") as f:
            image = read_xwd(f.read())
    if path:
        write_png(image, path)
    return image


def screenshot_root(server, path=None):
    with tempfile.NamedTemporaryFile(suffix=".xwd") as tmp:
        result = subprocess.run(["xwd", "-silent", "-root", "-out", tmp.name],
                                env=server.env(), stderr=subprocess.PIPE, timeout=60)
        if result.returncode != 0:
            raise Failure("xwd failed: " + result.stderr.decode().strip())
        with open(tmp.name, "rb") as f:
            image = read_xwd(f.read())
    if path:
        write_png(image, path)
    return image


def hex_rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def near(a, b, tolerance=6):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def fmt(rgb):
    return "#%02X%02X%02X" % rgb


def contrast(image, rect):
    """The largest difference of brightness within a rectangle (x, y, width, height)."""
    levels = [sum(rgb) // 3 for rgb in image.region(*rect)]
    return max(levels) - min(levels)


# The editor window's landmarks (786 x 421; the main panel from x 3, y 45) and the least
# contrast each must show when it is drawn.
EDITOR_LANDMARKS = (("the menu button's glyph", (6, 8, 26, 26), 40),
                    ("the product name", (40, 9, 109, 25), 80),
                    ("the preset button's caption", (275, 8, 237, 26), 40),
                    ("the main panel's border", (0, 41, 8, 40), 8),
                    ("the sequence buttons", (9, 83, 24, 206), 40),
                    ("the step editor's bars", (40, 83, 705, 272), 30),
                    ("the title", (70, 55, 98, 18), 60),
                    ("the settings row", (40, 364, 700, 50), 40))


def check_editor_shot(image):
    """What of the editor window is missing from a screenshot, as a list of texts."""
    return ["%s is not drawn at %s" % (what, rect)
            for what, rect, least in EDITOR_LANDMARKS if contrast(image, rect) < least]


def slug(skin):
    """A skin's name as a file name: "Smokey Quartz Kamri" -> "smokey-quartz-kamri"."""
    return re.sub(r"[^a-z0-9]+", "-", skin.lower()).strip("-")


# --- checking a gallery screenshot -----------------------------------------------------

# The backdrop tile is 16 pixels square with a 2x2 hole whose left column is at x = 15 and
# top row at y = 11 (make-resources.py), repeated from the window's corner.
TILE = 16
HOLE_X = 0  # the hole's right column
HOLE_Y = 11


def parse_colours(lines):
    """{name: (r, g, b)} from the gallery's "colour:" lines."""
    colours = {}
    for line in lines:
        m = re.match(r"colour: #([0-9A-F]{6}) (.+)$", line)
        if m:
            colours[m.group(2)] = hex_rgb(int(m.group(1), 16))
    return colours


def check_gallery_shot(skin, image, report):
    """Problems found in a gallery screenshot, checked against the gallery's report (its
    output lines): backdrop, panel fills, edit, skin buttons and captions."""
    try:
        return _check_gallery_shot(skin, image, parse_layout(report), parse_colours(report))
    except KeyError as e:
        return ["the gallery's report names no %s" % e]


def _check_gallery_shot(skin, image, layout, colours):
    problems = []
    if (image.width, image.height) != layout["window"][2:]:
        return ["the screenshot is %dx%d, the window %dx%d"
                % ((image.width, image.height) + layout["window"][2:])]

    def expect(what, xy, want, tolerance):
        got = image.pixel(*xy)
        if not near(got, want, tolerance):
            problems.append("%s at %s: %s, expected %s" % (what, xy, fmt(got), fmt(want)))

    # The backdrop between the two columns, at a hole of its tile.
    fx, fy, fw, fh = layout["family panel"]
    sx = layout["standard panel"][0]
    gap_x = next(x for x in range(fx + fw, sx) if x % TILE == HOLE_X)
    hole_y = fy + 40 + (HOLE_Y - (fy + 40)) % TILE
    expect("backdrop hole", (gap_x, hole_y), (0, 0, 0), 4)
    beside = image.pixel(gap_x, hole_y - 4)
    if not (beside[0] == beside[1] == beside[2] and 10 <= beside[0] <= 70):
        problems.append("backdrop at %s: %s, expected dark grey metal"
                        % ((gap_x, hole_y - 4), fmt(beside)))

    # Low in each panel, clear of its rounded corner and of what it holds.
    for panel in ("header", "family panel", "standard panel", "status bar"):
        x, y, w, h = layout[panel]
        expect(panel + " fill", (x + 12, y + h - 4), colours[panel], 3)

    x, y, w, h = layout["edit"]
    expect("edit background", (x + w - 5, y + h // 2), colours["edit"], 3)

    if "button down" in colours:
        for name in SKINS:
            x, y, w, h = layout["skin " + name]
            down = name == skin
            # The gradient's last row above the frame is all but its end colour.
            expect("%s button %s" % (name, "down" if down else "up"), (x + 4, y + h - 2),
                   colours["button down" if down else "button up"], 12)
            expect("%s button border" % name, (x, y + h // 2), colours["button border"], 6)

    for name, background in (("label", "standard panel"), ("status", "status bar")):
        x, y, w, h = layout[name]
        pixels = list(image.region(x, y, w, h))
        text = sum(1 for p in pixels if near(p, colours["text"], 40))
        ground = sum(1 for p in pixels if near(p, colours[background], 3))
        if text < 25 or ground < len(pixels) // 3:
            problems.append("%s: %d pixels of text colour %s and %d of %s background in %dx%d"
                            % (name, text, fmt(colours["text"]), ground,
                               fmt(colours[background]), w, h))
    return problems


# --- checking a screenshot of the step editor page ------------------------------------


def darken(rgb, percent):
    """The family's DarkenColor: each channel towards black, rounded half up."""
    return tuple(c - (2 * c * percent + 100) // 200 for c in rgb)


def parse_steps(line):
    """[(value, range)] from a "steps: 0 18+9 ..." line (U+2212 for negative ranges)."""
    out = []
    for token in line.split()[1:]:
        m = re.match(r"^(-?[\d.]+)([+-][\d.]+)?$", token.replace("\u2212", "-"))
        out.append((float(m.group(1)), float(m.group(2) or 0)))
    return out


def check_steps_shot(image, report, playing=2):
    """Problems found in a screenshot of the step editor page: each active column's bar
    reaches the height of its value in the bar colour of its group, a random block sits on
    it where the step has a range, inactive columns are filled in their colour, and the
    playing step's marker cell is highlighted."""
    try:
        layout, colours = parse_layout(report), parse_colours(report)
        values = parse_steps(next(l for l in report if l.startswith("steps:")))
        ex, ey, ew, eh = layout["step editor"]
        background, bar = colours["step background"], colours["step bar"]
        random, inactive = colours["step random"], colours["step inactive"]
        highlight, frame = colours["step highlight"], colours["step frame"]
    except (KeyError, StopIteration) as e:
        return ["the gallery's report names no %s" % e]
    problems = []
    n = len(values)
    columns = 16 if n <= 16 else 32 if n <= 32 else 64
    width = (ew - 2 - (columns - 1)) // columns
    area = eh - 16 - 2
    bottom = ey + eh - 1 - 16  # the line above the marker strip

    def expect(what, xy, want, tolerance=3):
        got = image.pixel(*xy)
        if not near(got, want, tolerance):
            problems.append("%s at %s: %s, expected %s" % (what, xy, fmt(got), fmt(want)))

    def group(i, rgb, percent):
        return darken(rgb, percent) if (i // 4) % 2 == 0 else rgb

    expect("frame", (ex, ey + eh // 2), frame)
    for i in range(columns):
        x = ex + 1 + i * (width + 1) + width // 2
        if i >= n:
            expect("inactive column %d" % (i + 1), (x, ey + area // 2), inactive)
            continue
        value, rng = values[i]
        h = min(area, max(0, round(value * area / 127)))
        if h > 0:
            expect("bar %d top" % (i + 1), (x, bottom - h), group(i, bar, 10))
            expect("bar %d foot" % (i + 1), (x, bottom - 1), group(i, bar, 10))
        r = min(rng, 127 - value)
        h2 = min(area - h, max(0, round(r * area / 127))) if r > 0 else 0
        above = bottom - h - 1
        if h2 > 0:
            expect("random block %d" % (i + 1), (x, above), group(i, random, 10))
            above = bottom - h - h2 - 1
        if above > ey:
            expect("column %d above its bar" % (i + 1), (x, above), group(i, background, 5))
        marker = highlight if i == playing else group(i, background, 5)
        expect("marker cell %d" % (i + 1), (x, bottom + 8), marker)
    return problems
