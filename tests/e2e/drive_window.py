#!/usr/bin/env python3
"""Drives the real program on a private Xvfb server with xdotool, as a user would.

1. The "Windows (1251) -> UNIX  (KOI-8)" button, the file dialog, YES; the
   output is checked byte by byte. Then the same button with a large file: Esc
   during the job asks whether to stop, No lets the job finish.
2. "&Convertion" from the keyboard for DOS -> KOI8, NO to reach the output
   name, a new name typed, YES.
3. "&About", OK, "&Exit": the program ends by itself with status 0.
4. Started again with a file, as the desktop's menu entry starts it: the first
   dialog opens at the file, selected, and Open takes it.
5. Files dragged from another program onto a direction button: a read-only
   one is refused with a message, a good one fills the panel and YES recodes it.
6. A file recoded into a named pipe drained at 400 KB/s, as a slow network
   share takes it: Esc brings up its question, and Exit ends the program after
   the farewell, each within the chunk being written; the output holds whole
   chunks.

The window's class must be the desktop entry's StartupWMClass, and the faces
of NO and OK solid blue, pixel for pixel.

Screenshots of the views go to <out>/screenshots. Every wait has a deadline;
the X server and the program are ended whatever happens.

Positions come from the window's layout in twips (15 twips a pixel at 96 DPI),
relative to the client area below the menu bar; the menu bar's height is found
from the top edge of the first button on the screen.
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import time

MAIN_TITLE = "Russian Convertion (KOI8 - CP1251 - 866)"
DIALOG_TITLE = "Select File for Conversion"
QUESTION_TITLE = "Interruption of a process"

TWIPS_PER_PIXEL = 15

# Layout in twips: (left, top, width, height) relative to the container.
BUTTONS = {  # on the form, top to bottom
    "cmdW_U": (480, 240, 3855, 495),
    "cmdW_D": (480, 960, 3855, 495),
    "cmdU_W": (480, 1680, 3855, 495),
    "cmdU_D": (480, 2400, 3855, 495),
    "cmdD_U": (480, 3120, 3855, 495),
    "cmdD_W": (480, 3840, 3855, 495),
}
PANEL_AT = (120, 120)  # frmFN and frmAbout once shown
FILE_PANEL = {  # inside frmFN
    "cmdYes": (360, 3480, 1095, 375),
    "cmdNo": (1755, 3480, 1095, 375),
    "txtInDir": (240, 600, 3975, 285),
    "txtIFN": (240, 1200, 3975, 285),
    "txtOFN": (240, 3000, 3975, 285),
}
ABOUT_PANEL = {  # inside frmAbout
    "cmdOKA": (3960, 480, 375, 375),
    "txtAbout": (120, 120, 3735, 1215),
}
# txtAcc inside picLOGO (0, 120) inside frmPic, which is at (120, 0) while converting.
TXT_ACC = (1350, 750, 495, 225)
LOGO_AT = (120 + 0, 0 + 120)
NORMAL_HEIGHT, ABOUT_HEIGHT, CONVERTING_HEIGHT = 5130, 2350, 4200  # outer bounds

FAREWELL_BACK = (50, 190, 150)
FACE_BLUE = (0, 0, 255)  # the faces of NO and OK, solid
FAREWELL_MS = 3500

# Russian text, Ё and ё included: every letter moves, so Python's own codecs
# give an oracle independent of the core for this part of a fixture.
PANGRAM = "В чащах юга жил бы цитрус? Да, но фальшивый экземпляр!"
YO = "Ёлка и ёж: ЁЖИК нашёл под ёлкой жёлтый лист."
TEXT = PANGRAM + "\r\n" + PANGRAM.upper() + "\r\n" + YO + "\r\n"

WAIT = 20.0  # seconds; a generous deadline for anything the user waits for

# The job's chunk, and an output that takes 400 KB a second in steps of 4000
# bytes. Once asked, the window is to answer by the end of the chunk it is
# writing: each step is given SLOW_GRACE seconds to see the answer before the
# next is taken, and three chunks' worth is the most that may be taken.
CHUNK = 10000
SLOW_RATE, SLOW_STEP, SLOW_GRACE, SLOW_BOUND = 400000, 4000, 0.3, 3 * CHUNK


class Failure(Exception):
    pass


def px(twips):
    return round(twips / TWIPS_PER_PIXEL)


def log(message):
    print(message, flush=True)


def die_with_parent():
    # The child is ended when this script goes away, even by SIGKILL.
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    except OSError:
        pass


def wait_for(what, probe, timeout=WAIT, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


class PipeReader:
    """Drains a named pipe into a file, waiting at most a moment for data."""

    def __init__(self, path, into):
        # Opening for reading without waiting lets the writer's open succeed.
        self.fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        self.into = open(into, "wb")
        self.total = 0
        self.eof = False

    def read(self, limit=None):
        """Takes what comes, up to limit bytes in all, until the writer pauses
        for a moment; returns the total."""
        while not self.eof and (limit is None or self.total < limit):
            want = 1 << 20 if limit is None else min(1 << 20, limit - self.total)
            try:
                data = os.read(self.fd, want)
            except BlockingIOError:
                if select.select([self.fd], [], [], 0.02)[0]:
                    continue
                break
            if not data:
                # No writer: not yet opened, or done and closed.
                self.eof = self.total > 0
                break
            self.into.write(data)
            self.total += len(data)
        return self.total

    def close(self):
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
        self.into.close()


class Session:
    def __init__(self, args):
        self.args = args
        self.out = os.path.abspath(args.out)
        self.shots = os.path.join(self.out, "screenshots")
        self.work = os.path.join(self.out, "work")
        self.xvfb = None
        self.app = None
        self.env = None
        self.window = None
        self.origin = None  # client area's top-left on the screen
        self.frame = None  # outer height less the X window's height, in pixels
        self.pipe = None
        self.source = None

    # X server and tools

    def start_xvfb(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-dpi", "96",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.out, "xvfb.log"), "w"),
            preexec_fn=die_with_parent, start_new_session=True)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + WAIT
        os.set_blocking(read_end, False)
        while not number.endswith(b"\n"):
            if self.xvfb.poll() is not None:
                raise Failure("Xvfb ended at start; see xvfb.log")
            if time.monotonic() > deadline:
                raise Failure("Xvfb did not report its display")
            try:
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise Failure("Xvfb closed its display pipe")
                number += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(read_end)
        display = ":" + number.decode().strip()
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("QT_", "XDG_", "WAYLAND_")) and k not in ("DISPLAY", "XAUTHORITY")}
        home = os.path.join(self.work, "home")
        runtime = os.path.join(self.work, "runtime")
        for path in (home, runtime):
            os.makedirs(path, exist_ok=True)
        os.chmod(runtime, 0o700)
        env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8")
        self.env = env
        log(f"Xvfb on display {display}")

    def run(self, *command, check=True, timeout=WAIT):
        result = subprocess.run(command, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(command)} failed: {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def find_window(self, title):
        pattern = "^" + re.sub(r"([][(){}.*+?^$|\\])", r"\\\1", title) + "$"
        found = self.xdotool("search", "--onlyvisible", "--name", pattern, check=False).split()
        return found[0] if found else None

    def geometry(self, window):
        text = self.xdotool("getwindowgeometry", "--shell", window, check=False)
        values = dict(line.split("=", 1) for line in text.split() if "=" in line)
        try:
            return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        except KeyError:
            return None

    def grab(self, window="root"):
        """The window's pixels as (width, height, rgb bytes)."""
        grabbed = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"], env=self.env,
                                 capture_output=True, timeout=WAIT)
        if grabbed.returncode != 0 or not grabbed.stdout:
            raise Failure(f"cannot grab window {window}: {grabbed.stderr.decode(errors='replace').strip()}")
        data = grabbed.stdout
        fields, pos = [], 0
        while len(fields) < 4:  # P6 width height maxval
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            start = pos
            while not data[pos:pos + 1].isspace():
                pos += 1
            fields.append(data[start:pos])
        if fields[0] != b"P6" or fields[3] != b"255":
            raise Failure("unexpected screenshot format")
        width, height = int(fields[1]), int(fields[2])
        return width, height, data[pos + 1:pos + 1 + width * height * 3]

    def settle(self):
        """Waits until two grabs of the window in a row are alike: the window
        has finished painting its new view."""
        previous = [None]

        def probe():
            current = self.grab(self.window)
            alike = current == previous[0]
            previous[0] = current
            return alike
        wait_for("the window to finish painting", probe, interval=0.1)

    def screenshot(self, name, settle=True):
        if settle:
            self.settle()
        path = os.path.join(self.shots, name + ".png")
        self.run("import", "-window", "root", path)
        log(f"screenshot {path}")

    # The program

    def start_program(self, *arguments):
        self.app = subprocess.Popen([self.args.program, *arguments], env=self.env, cwd=self.work,
                                    stdout=open(os.path.join(self.out, "program.log"), "w"),
                                    stderr=subprocess.STDOUT,
                                    preexec_fn=die_with_parent, start_new_session=True)
        self.window = wait_for("the main window", lambda: self.alive() and self.find_window(MAIN_TITLE))
        log(f"main window {self.window}")

    def check_window_class(self):
        """The desktop groups the window with its menu entry by the entry's StartupWMClass."""
        entry = os.path.join(self.args.source, "packaging", "org.example.ruconv.desktop")
        with open(entry, encoding="utf-8") as f:
            wanted = next(line.split("=", 1)[1].strip() for line in f if line.startswith("StartupWMClass="))
        text = self.run("xprop", "-id", self.window, "WM_CLASS")
        found = re.findall(r'"([^"]*)"', text)
        if len(found) != 2 or found[1] != wanted:
            raise Failure(f"the window's class is {found}, the desktop entry's StartupWMClass is {wanted!r}")
        log(f"window class {found[1]!r} as the desktop entry's StartupWMClass")

    def program_windows(self):
        self.alive()
        return self.xdotool("search", "--onlyvisible", "--pid", str(self.app.pid), check=False).split()

    def expect_no_message(self, context):
        others = [w for w in self.program_windows() if w != self.window]
        if others:
            names = ", ".join(repr(self.xdotool("getwindowname", w, check=False).strip()) for w in others)
            raise Failure(f"{context}: {names} showed")

    def alive(self):
        if self.app.poll() is not None:
            raise Failure(f"the program ended unexpectedly with status {self.app.returncode}")
        return True

    def height_in_view(self, outer_twips):
        return px(outer_twips) - self.frame

    def wait_view(self, name, outer_twips):
        want = self.height_in_view(outer_twips)

        def probe():
            self.alive()
            g = self.geometry(self.window)
            return g and abs(g[3] - want) <= 1
        wait_for(f"the {name} view (window height {want} px)", probe)

    @staticmethod
    def top_edge_finder(image):
        """A test for rows of the window image where a direction button's top
        edge runs: one colour across the button with plain background just
        left of it. The menu bar's text and lines and the panels fail it."""
        w, h, rgb = image
        left, _, width, _ = (px(v) for v in BUTTONS["cmdW_U"])

        def pixel(x, y):
            i = (y * w + x) * 3
            return rgb[i:i + 3]

        def is_top_edge(row):
            if not 1 <= row < h:
                return False
            edge = pixel(left + 4, row)
            return (all(pixel(col, row) == edge for col in range(left + 4, left + width - 4))
                    and pixel(left - 3, row) != edge and pixel(left - 3, row) == pixel(left - 3, row - 1))
        return is_top_edge

    def buttons_in_view(self):
        """Names of the direction buttons whose top edge shows where the layout puts it."""
        is_top_edge = self.top_edge_finder(self.grab(self.window))
        menu = self.origin[1] - self.geometry(self.window)[1]
        return [name for name, (_, top, _, _) in BUTTONS.items()
                if any(is_top_edge(menu + px(top) + d) for d in (-1, 0, 1))]

    def measure_client_area(self):
        """Finds the client area from the window and the first button's top edge."""
        x, y, width, height = wait_for("the window's geometry", lambda: self.geometry(self.window))
        self.frame = px(NORMAL_HEIGHT) - height
        image = self.grab(self.window)
        if image[:2] != (width, height):
            raise Failure(f"screenshot of the window is {image[0]}x{image[1]}, geometry says {width}x{height}")
        is_top_edge = self.top_edge_finder(image)
        menu = next((row - px(BUTTONS["cmdW_U"][1]) for row in range(1, height // 2) if is_top_edge(row)), None)
        if menu is None or not 8 <= menu <= 80:
            raise Failure("cannot find the top edge of the first direction button")
        self.origin = (x, y + menu)
        log(f"window {width}x{height} at {x},{y}; menu bar {menu} px; frame {self.frame} px")
        # The other five buttons must stand where the layout puts them.
        missing = set(BUTTONS) - set(self.buttons_in_view())
        if missing:
            raise Failure(f"not at their place in the layout: {', '.join(sorted(missing))}")

    def expect_buttons_covered(self, view):
        shown = self.buttons_in_view()
        if shown:
            raise Failure(f"the {view} does not cover the direction buttons: {', '.join(shown)} show through")

    def point(self, control, container=None):
        """Screen position of the middle of a control given in twips."""
        left, top, width, height = control
        cx, cy = container if container else (0, 0)
        return (self.origin[0] + px(cx + left + width / 2), self.origin[1] + px(cy + top + height / 2))

    def click(self, control, container=None, then=()):
        x, y = self.point(control, container)
        self.xdotool("mousemove", "--sync", str(x), str(y), "click", "1", *then)

    def focus(self, window):
        self.xdotool("windowfocus", "--sync", window)

    def control_box(self, control, container=None):
        """A fresh grab of the window, and the control's pixels in it: left and
        top, then right and bottom just past it."""
        w, _, rgb = self.grab(self.window)
        g = self.geometry(self.window)
        ox, oy = self.origin[0] - g[0], self.origin[1] - g[1]
        cx, cy = container if container else (0, 0)
        left, top, width, height = control
        box = (ox + px(cx + left), oy + px(cy + top), ox + px(cx + left + width), oy + px(cy + top + height))
        return w, rgb, box

    def region_pixels(self, control, container=None):
        """Pixels inside a control (inset by 3 px) from a fresh grab of the window."""
        w, rgb, (x0, y0, x1, y1) = self.control_box(control, container)
        for yy in range(y0 + 3, y1 - 3):
            for xx in range(x0 + 3, x1 - 3):
                i = (yy * w + xx) * 3
                yield tuple(rgb[i:i + 3])

    def face_pixels(self, control, container=None):
        """A few pixels of a button's face: 3 px in from each corner and from the
        middle of its top and bottom edges, inside the 2 px bevel and clear of
        the caption, which is centred."""
        w, rgb, (x0, y0, x1, y1) = self.control_box(control, container)
        x1, y1 = x1 - 1, y1 - 1  # the last pixel row and column
        xm = (x0 + x1) // 2
        points = [(x0 + 3, y0 + 3), (xm, y0 + 3), (x1 - 3, y0 + 3),
                  (x0 + 3, y1 - 3), (xm, y1 - 3), (x1 - 3, y1 - 3)]
        return {(x - x0, y - y0): tuple(rgb[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x, y in points}

    def expect_face(self, caption, control, container, colour):
        """The button's face is exactly the colour: the style must neither
        shade it nor blend it with the palette's grey."""
        wrong = {at: p for at, p in self.face_pixels(control, container).items() if p != colour}
        if wrong:
            found = ", ".join(f"{p} at {at}" for at, p in sorted(wrong.items()))
            raise Failure(f"the face of {caption} is not solid {colour}: {found}")
        log(f"the face of {caption} is solid {colour}")

    def panel_shows(self):
        """The confirmation panel is in view with a red input name in txtIFN."""
        self.alive()
        box = list(self.region_pixels(FILE_PANEL["txtOFN"], PANEL_AT))
        light = sum(1 for r, g, b in box if min(r, g, b) >= 230)
        red = sum(1 for r, g, b in self.region_pixels(FILE_PANEL["txtIFN"], PANEL_AT)
                  if r >= 150 and g <= 100 and b <= 100)
        return light > len(box) // 2 and red >= 10

    def panel_gone(self):
        self.alive()
        box = list(self.region_pixels(FILE_PANEL["txtOFN"], PANEL_AT))
        return sum(1 for r, g, b in box if min(r, g, b) >= 245) < len(box) // 4

    # Steps

    def choose_in_dialog(self, path):
        dialog = wait_for("the file dialog", lambda: self.alive() and self.find_window(DIALOG_TITLE))
        folder, name = os.path.split(path)
        # As a user would: the folder first, entered with Return, then the
        # name in it. A whole path typed at once left the dialog's list with
        # a folder chosen on the way ("work" of ".../work/letter.txt"), which
        # Return then entered instead of opening the file, in some folders.
        # On a busy machine a key may also go astray: the name is typed
        # again, whole, until the dialog takes it.
        for attempt in range(3):
            self.focus(dialog)
            self.xdotool("key", "ctrl+a")
            self.xdotool("type", "--delay", "2", folder + "/")
            self.xdotool("key", "Return")
            self.settle()
            self.xdotool("key", "ctrl+a")
            self.xdotool("type", "--delay", "2", name)
            self.xdotool("key", "Return")
            try:
                wait_for("the file dialog to close", lambda: self.alive() and not self.find_window(DIALOG_TITLE),
                         timeout=WAIT if attempt == 2 else WAIT / 4)
                return
            except Failure:
                if attempt == 2:
                    raise
                log(f"the file dialog is still open; the name typed again ({attempt + 1})")

    def convert_with_button(self, fixture):
        self.focus(self.window)
        self.click(BUTTONS["cmdW_U"])
        self.choose_in_dialog(fixture)
        wait_for("the confirmation panel", self.panel_shows)

    def step_button(self):
        log("step 1: Windows (1251) -> UNIX (KOI-8) by its button")
        fixture = os.path.join(self.work, "letter.txt")
        with open(fixture, "wb") as f:
            f.write(TEXT.encode("cp1251") + bytes(range(256)) * 4)
        output = os.path.join(self.work, "letter_KOI8.txt")
        self.convert_with_button(fixture)
        self.screenshot("2-confirmation")
        self.expect_buttons_covered("confirmation panel")
        self.expect_face("NO", FILE_PANEL["cmdNo"], PANEL_AT, FACE_BLUE)
        self.click(FILE_PANEL["cmdYes"], PANEL_AT)
        wait_for("the output file", lambda: self.alive() and os.path.exists(output))
        self.wait_view("normal", NORMAL_HEIGHT)
        wait_for("the panel to close", self.panel_gone)
        self.check_output(fixture, output, 1, TEXT.encode("koi8_r"))

    def step_large_file(self):
        log("step 1b: a large file; Esc during the job, answered No")
        fixture = os.path.join(self.work, "large.txt")
        block = (TEXT.encode("cp1251") + bytes(range(256))) * 2048
        with open(fixture, "wb") as f:
            while f.tell() < self.args.large_mb * 1024 * 1024:
                f.write(block)
        size = os.path.getsize(fixture)
        # The proposed output is a named pipe that this script drains: the job
        # goes only as fast as it is read, so the script decides where the job
        # stands when it takes the screenshot and presses Esc, on any machine.
        output = os.path.join(self.work, "large_KOI8.txt")
        received = os.path.join(self.work, "large_KOI8.received")
        os.mkfifo(output)
        self.pipe = PipeReader(output, received)
        self.convert_with_button(fixture)
        self.click(FILE_PANEL["cmdYes"], PANEL_AT)
        part = size * 2 // 5

        def written():
            self.expect_no_message("writing into the pipe")
            return self.pipe.read(limit=part) >= part
        wait_for("the job to write 40% of the output", written)
        # Now the job waits for the pipe; the converting view stands still.
        self.wait_view("converting", CONVERTING_HEIGHT)
        self.screenshot("3-converting")
        # A click into the percentage box, then Esc: both wait in the queue
        # and are handled between two chunks once the pipe moves again.
        self.click(TXT_ACC, LOGO_AT)
        self.xdotool("key", "Escape")

        def question():
            self.alive()
            self.pipe.read()
            return self.find_window(QUESTION_TITLE)
        box = wait_for("the stop question", question)
        g = self.geometry(self.window)
        if abs(g[3] - self.height_in_view(CONVERTING_HEIGHT)) > 1:
            raise Failure(f"the stop question shows, but the window is {g[3]} px high, not converting")
        # Out of the way, so the converting view can be seen beside it.
        self.xdotool("windowmove", "--sync", box, str(g[0]), str(g[1] + g[3] + 20), check=False)
        self.screenshot("3b-stop-question")
        self.focus(box)
        self.xdotool("key", "Escape")  # the No of a Yes/No box
        wait_for("the stop question to close", lambda: self.alive() and not self.find_window(QUESTION_TITLE))

        def finished():
            self.pipe.read()
            self.expect_no_message("after No the job did not simply go on")
            return self.pipe.eof
        wait_for("the rest of the output", finished)
        self.pipe.close()
        self.wait_view("normal", NORMAL_HEIGHT)
        if self.find_window(QUESTION_TITLE):
            raise Failure("a message box showed after the job")
        self.check_output(fixture, received, 1, None)

    def step_slow_output(self):
        log("step 1c: a slow output (400 KB/s); Esc and Exit are answered within a chunk")
        fixture = os.path.join(self.work, "slow.txt")
        block = (TEXT.encode("cp1251") + bytes(range(256))) * 256
        with open(fixture, "wb") as f:
            while f.tell() < 4 * 1024 * 1024:
                f.write(block)
        output = os.path.join(self.work, "slow_KOI8.txt")
        received = os.path.join(self.work, "slow_KOI8.received")
        os.mkfifo(output)
        self.pipe = PipeReader(output, received)
        self.convert_with_button(fixture)
        self.click(FILE_PANEL["cmdYes"], PANEL_AT)

        def drain_for(seconds):
            """Takes the output at about 400 KB/s, as a slow network share would."""
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline:
                self.alive()
                self.pipe.read(limit=self.pipe.total + SLOW_STEP)
                time.sleep(SLOW_STEP / SLOW_RATE)

        def drained_until(what, answered):
            """Takes the output a step at a time, each step given a moment for
            the answer, so what the window needed is counted in bytes, not in
            the time the machine takes to show it; returns the bytes taken."""
            start = self.pipe.total
            while True:
                try:
                    wait_for(what, answered, timeout=SLOW_GRACE)
                    return self.pipe.total - start
                except Failure:
                    if self.pipe.total - start > SLOW_BOUND:
                        raise Failure(f"{what}: not there after {self.pipe.total - start} more bytes "
                                      f"of the output") from None
                    self.pipe.read(limit=self.pipe.total + SLOW_STEP)

        wait_for("the job to start writing", lambda: self.alive() and self.pipe.read(limit=1) > 0)
        drain_for(0.75)
        self.click(TXT_ACC, LOGO_AT)
        self.xdotool("key", "Escape")
        late = drained_until("the stop question", lambda: self.alive() and self.find_window(QUESTION_TITLE))
        log(f"the stop question came {late} bytes of the output after Esc")
        self.focus(self.find_window(QUESTION_TITLE))
        self.xdotool("key", "Escape")  # No
        wait_for("the stop question to close", lambda: self.alive() and not self.find_window(QUESTION_TITLE))
        drain_for(0.2)

        self.focus(self.window)
        self.xdotool("key", "alt+e")
        # The farewell's time, less a little, at the output's pace; then the end must come within a chunk.
        drain_for((FAREWELL_MS - 300) / 1000)
        if self.app.poll() is not None:
            raise Failure("the program ended before the farewell's time")
        late = drained_until("the end of the program after Exit", lambda: self.app.poll() is not None)
        log(f"the program ended {late} bytes of the output after the farewell's time, status {self.app.returncode}")
        if self.app.returncode != 0:
            raise Failure(f"the program ended with status {self.app.returncode}")
        self.pipe.read()
        self.pipe.close()
        self.pipe = None
        # Whole chunks, each as the rule makes it.
        size = os.path.getsize(received)
        if size % CHUNK or not 0 < size < os.path.getsize(fixture):
            raise Failure(f"the stopped job left {size} bytes, not whole chunks of a part of the input")
        expected = received + ".expected"
        subprocess.run([self.args.recode_file, "1", fixture, expected], check=True, timeout=120)
        with open(received, "rb") as got, open(expected, "rb") as want:
            if got.read() != want.read(size):
                raise Failure("the stopped job's output differs from the rule")
        os.remove(expected)
        log(f"the stopped job left {size} bytes, {size // CHUNK} whole chunks")

    def step_menu(self):
        log("step 2: DOS (866) -> UNIX (KOI8) from the menu by keyboard, new output name")
        fixture = os.path.join(self.work, "dos text.txt")
        with open(fixture, "wb") as f:
            f.write(TEXT.encode("cp866") + bytes(range(256)) * 4)
        self.focus(self.window)
        # The menu opens on its first item; the third is DOS (866) -> UNIX (KOI8).
        before = len(self.program_windows())
        self.xdotool("key", "alt+c")
        wait_for("the drop-down of the menu", lambda: len(self.program_windows()) > before)
        self.xdotool("key", "Down", "Down", "Return")
        self.choose_in_dialog(fixture)
        wait_for("the confirmation panel", self.panel_shows)
        proposed = os.path.join(self.work, "dos text_KOI8.txt")
        chosen = os.path.join(self.work, "edited.koi")
        # NO puts the focus into the output name.
        self.click(FILE_PANEL["cmdNo"], PANEL_AT)
        self.xdotool("key", "ctrl+a")
        self.xdotool("type", "--delay", "2", os.path.basename(chosen))
        self.screenshot("2b-confirmation-new-name")
        self.click(FILE_PANEL["cmdYes"], PANEL_AT)
        wait_for("the output file", lambda: self.alive() and os.path.exists(chosen))
        self.wait_view("normal", NORMAL_HEIGHT)
        wait_for("the panel to close", self.panel_gone)
        if os.path.exists(proposed):
            raise Failure("the proposed output name was used instead of the one typed")
        self.check_output(fixture, chosen, 5, None)
        # The letters against Python's codecs; the DOS pseudo-graphics become spaces.
        with open(chosen, "rb") as f:
            head = f.read(len(TEXT.encode("cp866")))
        if head != TEXT.encode("koi8_r"):
            raise Failure("the DOS letters did not arrive as KOI8-R letters")

    def step_about_exit(self):
        log("step 3: About, OK, Exit")
        self.focus(self.window)
        self.xdotool("key", "alt+a")
        self.wait_view("About", ABOUT_HEIGHT)
        wait_for("the OK button", lambda: self.colour_in(ABOUT_PANEL["cmdOKA"], FACE_BLUE))
        self.screenshot("4-about")
        self.expect_face("OK", ABOUT_PANEL["cmdOKA"], PANEL_AT, FACE_BLUE)
        self.expect_buttons_covered("About panel")
        self.click(ABOUT_PANEL["cmdOKA"], PANEL_AT)
        self.wait_view("normal", NORMAL_HEIGHT)
        self.screenshot("1b-normal-after-about")
        if len(self.buttons_in_view()) != len(BUTTONS):
            raise Failure("OK of the About panel did not bring back the six buttons")
        self.focus(self.window)
        self.xdotool("key", "alt+e")
        started = time.monotonic()
        self.wait_view("farewell", ABOUT_HEIGHT)
        wait_for("the farewell colour", lambda: self.colour_in(ABOUT_PANEL["txtAbout"], FAREWELL_BACK))
        if self.colour_in(ABOUT_PANEL["cmdOKA"], FACE_BLUE):
            raise Failure("the OK button still shows in the farewell")
        self.screenshot("5-farewell")
        try:
            status = self.app.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end by itself after Exit") from None
        elapsed = time.monotonic() - started
        log(f"the program ended {elapsed:.2f} s after Exit with status {status}")
        if status != 0:
            raise Failure(f"the program ended with status {status}")
        # Ending early would cut the farewell short; later is only a slow machine.
        if elapsed < (FAREWELL_MS - 500) / 1000:
            raise Failure(f"the program ended {elapsed:.2f} s after Exit, before the farewell's time")

    def wait_end(self, context):
        try:
            status = self.app.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end by itself {context}") from None
        if status != 0:
            raise Failure(f"the program ended with status {status} {context}")

    def step_start_file(self):
        log("step 4: started with a file, as the desktop's menu entry starts it")
        folder = os.path.join(self.work, "given")
        os.makedirs(folder)
        fixture = os.path.join(folder, "given.txt")
        with open(fixture, "wb") as f:
            f.write(TEXT.encode("cp1251"))
        self.start_program(fixture)
        self.measure_client_area()
        self.focus(self.window)
        self.click(BUTTONS["cmdW_U"])
        dialog = wait_for("the file dialog", lambda: self.alive() and self.find_window(DIALOG_TITLE))
        self.screenshot("6-dialog-at-the-given-file")
        # The file is selected already: Open takes it.
        self.focus(dialog)
        self.xdotool("key", "Return")
        wait_for("the file dialog to close", lambda: self.alive() and not self.find_window(DIALOG_TITLE))
        wait_for("the confirmation panel", self.panel_shows)
        self.click(FILE_PANEL["cmdYes"], PANEL_AT)
        output = os.path.join(folder, "given_KOI8.txt")
        wait_for("the output file", lambda: self.alive() and os.path.exists(output))
        self.wait_view("normal", NORMAL_HEIGHT)
        self.check_output(fixture, output, 1, TEXT.encode("koi8_r"))
        self.focus(self.window)
        self.xdotool("key", "alt+e")
        self.wait_end("after Exit")

    def drag_onto(self, path, control):
        """Drags path from another program's window onto the middle of a control."""
        if self.source and self.source.poll() is None:
            os.killpg(self.source.pid, signal.SIGTERM)
            self.source.wait(timeout=WAIT)
        self.source = subprocess.Popen([self.args.drag_source, path], env=self.env, cwd=self.work,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       preexec_fn=die_with_parent, start_new_session=True)
        wait_for("the drag source", lambda: self.find_window("drag source"))
        x0, y0 = 660, 480
        x1, y1 = self.point(control)
        self.xdotool("mousemove", "--sync", str(x0), str(y0), "mousedown", "1")
        # In steps, as a hand moves: the drag follows the pointer's motion.
        for step in range(1, 11):
            time.sleep(0.05)
            self.xdotool("mousemove", "--sync", str(x0 + (x1 - x0) * step // 10), str(y0 + (y1 - y0) * step // 10))
        time.sleep(0.2)
        self.xdotool("mouseup", "1")

    def step_drops(self):
        log("step 5: files dropped on a direction button")
        refused = os.path.join(self.work, "fixed.txt")
        with open(refused, "wb") as f:
            f.write(TEXT.encode("koi8_r"))
        os.chmod(refused, 0o444)
        fixture = os.path.join(self.work, "dropped.txt")
        with open(fixture, "wb") as f:
            f.write(TEXT.encode("koi8_r") + bytes(range(256)))
        self.start_program()
        self.measure_client_area()
        self.drag_onto(refused, BUTTONS["cmdU_D"])
        box = wait_for("the refusal", lambda: [w for w in self.program_windows() if w != self.window])
        self.screenshot("7-drop-refused", settle=False)
        if self.panel_shows():
            raise Failure("a refused drop opened the confirmation panel")
        self.focus(box[0])
        self.xdotool("key", "Return")
        wait_for("the refusal to close", lambda: not [w for w in self.program_windows() if w != self.window])
        self.drag_onto(fixture, BUTTONS["cmdU_D"])
        wait_for("the confirmation panel", self.panel_shows)
        self.screenshot("8-drop-taken")
        self.click(FILE_PANEL["cmdYes"], PANEL_AT)
        output = os.path.join(self.work, "dropped.866")
        wait_for("the output file", lambda: self.alive() and os.path.exists(output))
        self.wait_view("normal", NORMAL_HEIGHT)
        self.check_output(fixture, output, 4, None)
        self.focus(self.window)
        self.xdotool("key", "alt+e")
        self.wait_end("after Exit")

    def colour_in(self, control, colour):
        """Enough pixels of the control near the colour: the control is in view
        and painted. A button's face is checked exactly by expect_face."""
        self.alive()

        def near(p):
            return all(abs(a - b) <= 8 for a, b in zip(p, colour))
        return sum(1 for p in self.region_pixels(control, PANEL_AT) if near(p)) >= 20

    def check_output(self, fixture, output, direction, text_expected):
        expected = output + ".expected"
        subprocess.run([self.args.recode_file, str(direction), fixture, expected], check=True, timeout=120)
        size = os.path.getsize(fixture)
        if os.path.getsize(output) != size:
            raise Failure(f"{output}: {os.path.getsize(output)} bytes, the input has {size}")
        with open(output, "rb") as got, open(expected, "rb") as want:
            offset = 0
            while True:
                a, b = got.read(1 << 20), want.read(1 << 20)
                if a != b:
                    i = next(i for i in range(min(len(a), len(b))) if a[i] != b[i])
                    raise Failure(f"{output}: byte {offset + i} is {a[i]}, expected {b[i]}")
                if not a:
                    break
                offset += len(a)
        if text_expected is not None:
            with open(output, "rb") as f:
                if f.read(len(text_expected)) != text_expected:
                    raise Failure(f"{output}: the Russian text differs from Python's own codec")
        os.remove(expected)
        log(f"{os.path.basename(output)}: {size} bytes as expected")

    def cleanup(self):
        if self.pipe:
            self.pipe.close()
        for process in (self.source, self.app, self.xvfb):
            if process and process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                    process.wait(timeout=5)
                except (ProcessLookupError, subprocess.TimeoutExpired):
                    try:
                        os.killpg(process.pid, signal.SIGKILL)
                        process.wait(timeout=5)
                    except (ProcessLookupError, subprocess.TimeoutExpired):
                        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--recode-file", required=True)
    parser.add_argument("--drag-source", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--large-mb", type=int, default=40)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.recode_file = os.path.abspath(args.recode_file)
    args.drag_source = os.path.abspath(args.drag_source)

    for tool in ("Xvfb", "xdotool", "import", "xprop"):
        if not shutil.which(tool):
            print(f"{tool} is missing; scripts/install-deps.sh installs it", file=sys.stderr)
            return 1

    def on_signal(number, _frame):
        raise SystemExit(128 + number)
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, on_signal)

    session = Session(args)
    shutil.rmtree(session.work, ignore_errors=True)
    shutil.rmtree(session.shots, ignore_errors=True)
    os.makedirs(session.work)
    os.makedirs(session.shots)
    started = time.monotonic()
    try:
        session.start_xvfb()
        session.start_program()
        session.measure_client_area()
        session.check_window_class()
        session.screenshot("1-normal")
        session.step_button()
        session.step_large_file()
        session.step_menu()
        session.step_about_exit()
        session.step_start_file()
        session.step_drops()
        session.start_program()
        session.measure_client_area()
        session.step_slow_output()
    except Failure as failure:
        try:
            session.screenshot("failure", settle=False)
        except Exception:
            pass
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    finally:
        session.cleanup()
        # The large files are big; the small ones stay for a look.
        for name in ("large.txt", "large_KOI8.txt", "large_KOI8.received", "large_KOI8.received.expected",
                     "slow.txt", "slow_KOI8.txt", "slow_KOI8.received", "slow_KOI8.received.expected"):
            try:
                os.remove(os.path.join(session.work, name))
            except FileNotFoundError:
                pass
    log(f"passed in {time.monotonic() - started:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
