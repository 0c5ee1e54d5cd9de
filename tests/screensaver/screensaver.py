"""yulecard in a screensaver's hands, under private virtual X servers: drawn into a window
made here (--window-id, -window-id, --root with XSCREENSAVER_WINDOW) or the root window
(-root), keys that reach that window do nothing and SIGTERM ends it; ids that name no window
are refused; and --loop --fullscreen asks for full screen and plays the show a second time,
until a key during the second play's lights ends it. The cases run side by side.

usage: screensaver.py YULECARD [--only TEXT]"""

import argparse
import dataclasses
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "ways_out"))
from virtual_x import VirtualX, program_env, show_trace  # noqa: E402
from Xlib import X  # noqa: E402

# Seconds after the first thing is drawn. The lights run from about 10.5 s to 100 s of a
# play; a key before them waits for them, so a key at 3 s would end a normal show at 10.5 s.
KEY_EARLY_S = 3
KEY_IN_LIGHTS_S = 14
STILL_PLAYING_AT_S = 18


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    args: tuple  # {id} and {hex} name the test's window
    env_window: str = ""  # XSCREENSAVER_WINDOW, with the same names
    drawn_in: str = "window"  # window | root | none: where the show must appear
    # The test's window hears its button presses itself, as a screensaver's may; X11 then
    # refuses the program the events it asks for, button presses among them.
    buttons_taken: bool = False
    code: int = 143
    stderr: str = ""  # a regular expression for the whole of standard error
    destroyed: bool = False  # the test's window destroyed once the show is drawn in it


CASES = [
    Case("--window-id ID (decimal), keys do nothing", ("--window-id", "{id}")),
    Case("-window-id 0xID, button presses taken, resized", ("-window-id", "{hex}"),
         buttons_taken=True),
    Case("--root with XSCREENSAVER_WINDOW", ("--root",), env_window="{hex}"),
    Case("-root without XSCREENSAVER_WINDOW: the root window", ("-root",), drawn_in="root"),
    Case("--window-id ID, the window destroyed: it has ended as meant", ("--window-id", "{id}"),
         destroyed=True, code=0, stderr=r"yulecard: the window was closed\n"),
    Case("--window-id of no window", ("--window-id", "0x1fffff0"), drawn_in="none", code=1,
         stderr=r"yulecard: no window 0x1fffff0 on the display\n"),
    Case("--window-id that is no id", ("--window-id", "12z"), drawn_in="none", code=2,
         stderr=r"yulecard: --window-id: '12z' is no window id .*\n.*--help.*\n"),
    Case("XSCREENSAVER_WINDOW that is no id", ("--root",), env_window="0x", drawn_in="none",
         code=2, stderr=r"yulecard: XSCREENSAVER_WINDOW: '0x' is no window id .*\n"),
]


# How long a step waits for the program or the X server before it counts as hung.
HANG_S = 20


def wait_for(condition, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


def make_window(vx, buttons_taken):
    """A screensaver's window: black and mapped; it hears its keys too, to tell that they
    reach it."""
    d = vx.watcher
    screen = d.screen()
    window = screen.root.create_window(
        100, 100, 640, 480, 0, screen.root_depth, X.InputOutput, X.CopyFromParent,
        background_pixel=screen.black_pixel,
        event_mask=X.KeyPressMask | (X.ButtonPressMask if buttons_taken else 0))
    window.map()
    d.sync()
    return window


def corner_drawn(window, x, y):
    """True once the 8x8 square at x, y shows something."""
    try:
        image = window.get_image(x, y, 8, 8, X.ZPixmap, 0xFFFFFFFF)
    except Exception:  # outside the window or gone
        return False
    return image.data.count(0) != len(image.data)


def key_presses_seen(vx):
    seen = 0
    while vx.watcher.pending_events():
        if vx.watcher.next_event().type == X.KeyPress:
            seen += 1
    return seen


def start(program, vx, home, args, env_window=""):
    env = program_env(vx.name, home)
    env.pop("XSCREENSAVER_WINDOW", None)
    if env_window:
        env["XSCREENSAVER_WINDOW"] = env_window
    return subprocess.Popen([program, *args], cwd=home, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            start_new_session=True)


def finish(process, timeout_s=20):
    try:
        _, stderr = process.communicate(timeout=timeout_s)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        _, stderr = process.communicate()
        return None, stderr.decode(errors="replace")
    return process.returncode, stderr.decode(errors="replace")


def run_window_case(program, case, home):
    notes = []
    vx = VirtualX(os.path.join(home, "xvfb.log"))
    try:
        window = make_window(vx, case.buttons_taken)
        names = {"id": str(window.id), "hex": hex(window.id)}
        args = [a.format(**names) for a in case.args]
        process = start(program, vx, home, args, case.env_window.format(**names))
        if case.drawn_in != "none":
            target = window.id if case.drawn_in == "window" else vx.watcher.screen().root.id
            if not wait_for(lambda: vx.shows_something(target), 20):
                notes.append(f"nothing drawn into the {case.drawn_in} window")
            elif case.drawn_in == "window" and "keys" in case.name:
                drawn_at = time.monotonic()
                # A character (text input) and a key without one (a key event).
                for at_s, key in ((KEY_EARLY_S, "space"), (KEY_IN_LIGHTS_S, "Return")):
                    time.sleep(max(0.0, drawn_at + at_s - time.monotonic()))
                    key_presses_seen(vx)
                    vx.press(window.id, key)
                    vx.watcher.sync()
                    if not wait_for(lambda: key_presses_seen(vx) > 0, HANG_S):
                        notes.append(f"the key at {at_s} s never reached the window")
                time.sleep(max(0.0, drawn_at + STILL_PLAYING_AT_S - time.monotonic()))
                if process.poll() is not None:
                    notes.append(f"a key ended it (exit {process.returncode})")
            elif case.destroyed:
                window.destroy()
                vx.watcher.sync()
                if not wait_for(lambda: process.poll() is not None, HANG_S):
                    notes.append(f"still running {HANG_S} s after its window was destroyed")
            elif "resized" in case.name:
                # As a screensaver's settings resize their preview: the show follows. At
                # 1024x768 the tree is 640x480 from (192, 144), its corner out of the old size.
                window.configure(width=1024, height=768)
                vx.watcher.sync()
                if not wait_for(lambda: corner_drawn(window, 800, 590), 20):
                    notes.append("nothing drawn in the resized window's far corner")
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
        code, stderr = finish(process)
        if code != case.code:
            notes.append(f"exit {code}, expected {case.code}")
        if not re.fullmatch(case.stderr, stderr, re.S if case.stderr else 0):
            notes.append(f"stderr {stderr!r}")
    finally:
        vx.stop()
    return notes


def dark(vx, window_id):
    """True while the window shows a greeting (almost all black), false while it shows the
    tree (almost nothing black); None in between."""
    w = vx.watcher.create_resource_object("window", window_id)
    try:
        g = w.get_geometry()
        data = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF).data
    except Exception:
        return None
    step = 4 * 61
    samples = len(data) // step
    black = sum(1 for i in range(0, samples * step, step) if data[i:i + 3] == b"\0\0\0")
    if black > 0.9 * samples:
        return True
    if black < 0.2 * samples:
        return False
    return None


def run_loop_case(program, home, show_s):
    """--loop --fullscreen: the full-screen request a window manager would take (none runs
    here, so this test takes it and sizes the window as one would), the whole screen drawn,
    a second tree after the first play's closing greeting, and a key in the second play's
    lights ending it all with 0."""
    notes = []
    vx = VirtualX(os.path.join(home, "xvfb.log"))
    try:
        d = vx.watcher
        root = d.screen().root
        root.change_attributes(event_mask=X.SubstructureNotifyMask)
        d.sync()
        process = start(program, vx, home, ["--loop", "--fullscreen"])
        window_id = vx.find_window("yulecard", drawn=True)
        if window_id is None:
            notes.append("no window drawn")
            process.send_signal(signal.SIGTERM)
        else:
            state = d.intern_atom("_NET_WM_STATE")
            full = d.intern_atom("_NET_WM_STATE_FULLSCREEN")
            asked = False
            deadline = time.monotonic() + HANG_S
            while not asked and time.monotonic() < deadline:
                while d.pending_events():
                    e = d.next_event()
                    if (e.type == X.ClientMessage and e.client_type == state
                            and e.window.id == window_id and e.data[1][0] == 1
                            and full in e.data[1][1:3]):
                        asked = True
                time.sleep(0.05)
            if not asked:
                notes.append("no full-screen request to the window manager")
            window = d.create_resource_object("window", window_id)
            width, height = d.screen().width_in_pixels, d.screen().height_in_pixels
            window.configure(x=0, y=0, width=width, height=height)
            d.sync()
            # The picture fills 1280x960 of 1280x1024, with 32 rows of black above and below.
            # Tree (first play), greeting (its closing), tree again (the second play).
            phases = [False, True, False]
            deadline = time.monotonic() + show_s * 2
            while phases and time.monotonic() < deadline and process.poll() is None:
                if dark(vx, window_id) == phases[0]:
                    if len(phases) == 3 and not corner_drawn(window, width - 40, height - 80):
                        notes.append("the tree does not fill the full screen")
                    phases.pop(0)
                time.sleep(0.5)
            if phases:
                notes.append(f"no second tree (exit {process.poll()})")
                process.send_signal(signal.SIGTERM)
            else:
                time.sleep(KEY_IN_LIGHTS_S)
                vx.press(window_id, "space")
                pressed = time.monotonic()
                # How soon is a figure (target 2 s); only a hang fails the case.
                if wait_for(lambda: process.poll() is not None, HANG_S):
                    print(f"     ended {time.monotonic() - pressed:.2f} s after a key in the"
                          " second play's lights (target 2 s)", flush=True)
                else:
                    notes.append("a key in the second play's lights did not end it within"
                                 f" {HANG_S} s")
                    process.send_signal(signal.SIGTERM)
        code, stderr = finish(process)
        if code != 0:
            notes.append(f"exit {code}, expected 0")
        if stderr:
            notes.append(f"stderr {stderr!r}")
    finally:
        vx.stop()
    return notes


def main(argv):
    parser = argparse.ArgumentParser(description="yulecard in a screensaver's window.")
    parser.add_argument("program")
    parser.add_argument("--only", default="")
    options = parser.parse_args(argv)
    program = os.path.abspath(options.program)
    show_s = show_trace(program)[-1]["t"] / 1000  # one play, from its trace's end
    jobs = [(c.name, lambda c=c, h=None: run_window_case(program, c, h)) for c in CASES]
    jobs.append(("--loop --fullscreen: full screen, a second play, a key ends it",
                 lambda h=None: run_loop_case(program, h, show_s)))
    jobs = [(name, job) for name, job in jobs if options.only in name]
    results = {}
    lock = threading.Lock()

    def worker(name, job):
        with tempfile.TemporaryDirectory(prefix="yulecard-saver-") as home:
            began = time.monotonic()
            try:
                notes = job(h=home)
            except Exception as error:  # a broken case fails alone
                notes = [f"{type(error).__name__}: {error}"]
            seconds = time.monotonic() - began
        with lock:
            results[name] = not notes
            print(f"{'PASS' if not notes else 'FAIL'}  {name:<64} {seconds:6.1f} s", flush=True)
            for note in notes:
                print(f"      {note}", flush=True)

    threads = [threading.Thread(target=worker, args=job, daemon=True) for job in jobs]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    passed = sum(1 for ok in results.values() if ok)
    print(f"{passed} passed, {len(jobs) - passed} failed")
    return 0 if passed == len(jobs) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
