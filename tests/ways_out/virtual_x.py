"""A private virtual X server (Xvfb) for running the real yulecard window, and the few
things done to that window from outside: find it, type into it, ask it to close."""

import json
import os
import select
import subprocess
import time

from Xlib import X, display, protocol

SCREEN = "1280x1024x24"


def show_trace(program):
    """The show's trace without a key, from the recorder beside PROGRAM, as a list of
    events; the last one is at the show's end."""
    recorder = os.path.join(os.path.dirname(program), "yulecard-record")
    out = subprocess.run([recorder, "--trace=/dev/stdout"], stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE, check=True, timeout=60).stdout
    return [json.loads(line) for line in out.splitlines()]


class VirtualX:
    """Xvfb on the first free display number, which it picks itself (-displayfd), with a
    black root window, so that a new window is black until its program draws."""

    def __init__(self, log_path=os.devnull, timeout_s=20.0):
        read_fd, write_fd = os.pipe()
        log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", SCREEN, "-br",
             "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=log,
            stderr=log, start_new_session=True)
        os.close(write_fd)
        log.close()
        number = b""
        deadline = time.monotonic() + timeout_s
        try:
            while not number.endswith(b"\n") and self.process.poll() is None:
                left_s = deadline - time.monotonic()
                if left_s <= 0:
                    break
                if select.select([read_fd], [], [], min(left_s, 0.5))[0]:
                    chunk = os.read(read_fd, 16)
                    if not chunk:
                        break
                    number += chunk
        finally:
            os.close(read_fd)
        if not number.strip().isdigit():
            self.stop()
            raise RuntimeError(f"Xvfb did not start (see {log_path})")
        self.name = ":" + number.decode().strip()
        # Held open for the whole run, so that the server never resets between clients and
        # what the program leaves behind is still there to be seen.
        self.watcher = display.Display(self.name)

    def alive(self):
        if self.process.poll() is not None:
            return False
        try:
            self.watcher.get_input_focus()  # a round trip
            return True
        except Exception:  # the connection broke: the server is gone
            return False

    def top_windows(self):
        """The root window's children, as (id, name) pairs, and the screen size."""
        screen = self.watcher.screen()
        children = []
        for window in screen.root.query_tree().children:
            try:
                name = window.get_wm_name()
            except Exception:  # destroyed meanwhile
                continue
            children.append((window.id, name))
        return children, (screen.width_in_pixels, screen.height_in_pixels)

    def xdotool(self, *args, timeout_s=20.0):
        return subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.name},
                              stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              timeout=timeout_s)

    def find_window(self, name, timeout_s=20.0, drawn=False):
        """Waits for a mapped top-level window of that name, and with `drawn` for one that
        shows something; its id, or None. Searched afresh each time, since SDL may replace its
        first window with another of the same name (to suit OpenGL), and here rather than with
        `xdotool search`, which gives up when a window it is looking at vanishes."""
        deadline = time.monotonic() + timeout_s
        while time.monotonic() < deadline:
            for window_id, window_name in self.top_windows()[0]:
                if (window_name == name and self.viewable(window_id)
                        and (not drawn or self.shows_something(window_id))):
                    return window_id
            time.sleep(0.02)
        return None

    def viewable(self, window_id):
        window = self.watcher.create_resource_object("window", window_id)
        try:
            return window.get_attributes().map_state == X.IsViewable
        except Exception:  # destroyed meanwhile
            return False

    def shows_something(self, window_id):
        """True once any pixel of the window is other than black."""
        window = self.watcher.create_resource_object("window", window_id)
        try:
            geometry = window.get_geometry()
            image = window.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap,
                                     0xFFFFFFFF)
        except Exception:  # destroyed meanwhile
            return False
        return image.data.count(0) != len(image.data)

    def identity(self, window_id):
        """What a desktop knows the window by: its WM_CLASS class and whether it has an icon
        (_NET_WM_ICON); None when it is gone."""
        window = self.watcher.create_resource_object("window", window_id)
        try:
            wm_class = window.get_wm_class()
            icon = window.get_full_property(self.watcher.intern_atom("_NET_WM_ICON"),
                                            X.AnyPropertyType)
        except Exception:  # destroyed meanwhile
            return None
        return (wm_class[1] if wm_class else None), bool(icon and len(icon.value) > 2)

    def windows_named(self, name):
        """What `xdotool search` finds of that name, mapped or not."""
        return self.xdotool("search", "--name", f"^{name}$").stdout.split()

    def press(self, window_id, key):
        """Focuses the window and presses the key (xdotool key syntax) as a real keyboard would."""
        self.xdotool("windowfocus", "--sync", str(window_id))
        return self.xdotool("key", key).returncode == 0

    def ask_to_close(self, window_id):
        """What a window manager sends for the close button (WM_DELETE_WINDOW). Unlike
        `xdotool windowclose`, which destroys the window under the program, this is what
        a program sees as its window being closed by the user."""
        window = self.watcher.create_resource_object("window", window_id)
        protocols = self.watcher.intern_atom("WM_PROTOCOLS")
        delete = self.watcher.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                             data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        window.send_event(event, event_mask=X.NoEventMask)
        self.watcher.sync()

    def stop(self):
        watcher = getattr(self, "watcher", None)
        if watcher is not None:
            try:
                watcher.close()
            except Exception:
                pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


LEAK_SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lsan.supp")


def add_options(env, name, *options):
    env[name] = ":".join([o for o in env.get(name, "").split(":") if o] + list(options))


def program_env(display_name, home, show_suppressed=False):
    """The caller's environment with a private, empty home, the given display (or none), and
    nothing that would steer SDL elsewhere. For a sanitizer build: leak checks on, without the
    system libraries' own leaks, which only the full unwinder can trace back to them."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "SDL_")) and k not in ("DISPLAY", "WAYLAND_DISPLAY",
                                                                 "XAUTHORITY")}
    env["HOME"] = home
    if display_name:
        env["DISPLAY"] = display_name
    add_options(env, "ASAN_OPTIONS", "detect_leaks=1", "fast_unwind_on_malloc=0")
    add_options(env, "LSAN_OPTIONS", f"suppressions={LEAK_SUPPRESSIONS}",
                f"print_suppressions={int(show_suppressed)}")
    return env
