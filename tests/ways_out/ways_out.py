"""Every way out of yulecard, as one table. Each case runs the real program from a fresh run
folder under its own virtual X server, does one thing to it, and checks its exit code, what it
wrote and what it left on the display. The cases run side by side, two for each core. How
soon the program ends after a key, a close or a signal is printed as a figure with its
target; a case fails on it only past a hang bound that ordinary load never reaches.

usage: ways_out.py YULECARD [--only TEXT] [--full-speed]"""

import argparse
import dataclasses
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time

from virtual_x import VirtualX, program_env

WINDOW_NAME = "yulecard"
WINDOW_CLASS = "yulecard"  # StartupWMClass in data/yulecard.desktop.in
DRIVER = "SVGA256.BGI"
PICTURE = "SAPIN640.BMP"


@dataclasses.dataclass(frozen=True)
class Case:
    name: str
    setup: str  # how the run folder is laid out: a key of SETUPS
    action: str = "none"  # none | key | close | signal | held key | X server killed
    at_s: float = 0.0  # when the action comes: seconds after the window first shows something
    key: str = ""  # xdotool key syntax
    signal: int = 0
    code: int = 0
    stderr: str = ""  # a regular expression for the whole of standard error
    display: bool = True
    limit_s: float = 60.0  # still running then: killed, and the case fails
    # Set: how soon after the action the program should end, a figure printed with the
    # case. The case fails only past hang_bound_s(), which ordinary load never reaches.
    target_s: float = 0.0
    # Below 1: after it first shows something the program runs only this share of the
    # time (stopped and continued in turns), as on a machine that much slower. A slow
    # path then lasts several times the hang bound, so a program that answers only
    # after it cannot pass.
    runs_share: float = 1.0
    # Set: the action's time is counted from when the program has this file of its run
    # folder open (the slow path has begun), and any slowing starts then.
    after_open: str = ""
    # Set: the case runs yulecard-record (from beside yulecard) with these arguments, in
    # which {fifo} names a FIFO outside the run folder that is held open and never read;
    # the action's time is then counted from the start.
    record: tuple = ()
    # The held key action: `typed` is typed first, then `held` (xdotool key syntax) goes down
    # and stays down until the error is on standard error and a while after, autorepeating;
    # the program must still be there once it is let go, and end on `key` pressed afresh.
    typed: str = ""
    held: str = ""
    env: tuple = ()  # (name, value) pairs set in the program's environment


NO_DISPLAY = r"yulecard: cannot open a display \(neither DISPLAY nor WAYLAND_DISPLAY is set\)\n"
HUGE_PICTURE_NOTICE = (r"yulecard: .*/SAPIN640\.BMP: its header is of another kind .*; the show"
                       r" draws it as it reads it.* yulecard-make --photo FILE -o FOLDER/\n")

# Times are counted from the first thing the window shows. The opening greeting lasts about
# 5 s. The lights start about 10.5 s in; their second phase lasts until about 30.5 s, in passes
# of 2.3 s, during which a key ends the program after the next 70 ms wait, and pauses of 1 s,
# after which it does. The key is aimed at the middle of a pass.
CASES = [
    Case("normal end", "assets", limit_s=300),
    Case("key during the lights", "assets", "key", at_s=22.2, key="space", target_s=2),
    # A failed show keeps its last screen on view until a key or the window's close, and
    # repeats its text on standard error.
    Case("damaged driver file", "damaged driver", "key", at_s=0.5, key="space", code=1,
         stderr=r"Graphics error: Invalid device driver file \(.*SVGA256\.BGI\)\n",
         target_s=1),
    Case("damaged driver file, window closed", "damaged driver", "close", at_s=0.5, code=1,
         stderr=r"Graphics error: Invalid device driver file \(.*SVGA256\.BGI\)\n",
         target_s=1),
    Case("Ctrl-Break at the driver prompt", "no driver", "key", at_s=0.5, key="ctrl+Pause",
         code=255),
    Case("Ctrl+C at the driver prompt", "no driver", "key", at_s=0.5, key="ctrl+c", code=255),
    Case("read error in the picture", "unreadable picture", "key", at_s=7, key="space", code=100,
         stderr=r"Runtime error 100: Disk read error\n", target_s=1),
    Case("window closed", "assets", "close", at_s=2),
    Case("window closed at the driver prompt", "no driver", "close", at_s=0.5),
    Case("SIGINT", "assets", "signal", at_s=2, signal=signal.SIGINT, code=130),
    Case("SIGTERM", "assets", "signal", at_s=2, signal=signal.SIGTERM, code=143),
    Case("SIGHUP", "assets", "signal", at_s=2, signal=signal.SIGHUP, code=129),
    Case("SIGTERM at the driver prompt", "no driver", "signal", at_s=0.5, signal=signal.SIGTERM,
         code=143),
    Case("no display", "assets", display=False, code=1, stderr=NO_DISPLAY),
    # A display variable set to nothing is no display named.
    Case("DISPLAY set but empty", "assets", display=False, env=(("DISPLAY", ""),), code=1,
         stderr=NO_DISPLAY),
    Case("both display variables empty", "assets", display=False, code=1, stderr=NO_DISPLAY,
         env=(("DISPLAY", ""), ("WAYLAND_DISPLAY", ""))),
    # One line of the program's own, not the X library's report, and the code of a display
    # that cannot be had.
    Case("X server killed", "assets", "X server killed", at_s=2, code=1,
         stderr=r"yulecard: the display closed \(the X server went away\)\n", target_s=1),
    # Only a key pressed after the error screen is held ends it: not the autorepeat of the
    # Enter that answered the prompt, nor of a key held since the show.
    Case("Enter held through a driver error", "damaged driver in a folder", "held key",
         at_s=0.5, typed="damaged", held="Return", key="space", code=1, target_s=1,
         stderr=r"Graphics error: Invalid device driver file \(damaged\\SVGA256\.BGI\)\n"),
    Case("a key held through a read error", "unreadable picture", "held key", at_s=2.5,
         held="space", key="x", code=100, target_s=1,
         stderr=r"Runtime error 100: Disk read error\n"),
    # Names that are no regular file are not found, and never block the program.
    Case("a FIFO as the driver file", "driver FIFO", "signal", at_s=0.5, signal=signal.SIGTERM,
         code=143, target_s=1),
    Case("a FIFO as the picture", "picture FIFO", "close", at_s=8, target_s=1),
    # A header that claims 32767x32767 (the largest the format holds) over a file of
    # 1 GiB: its pixels take about 13 s on a fast machine, during which the window still
    # answers. Run a fifth of the time they take over a minute, six times the hang bound.
    # (The plain build ends within 0.05 s; the sanitizers' leak check at exit takes 0.4 s.)
    # Before the show, the program says once what the viewer will see of it.
    Case("window closed while a huge picture draws", "huge picture", "close", at_s=2,
         after_open=PICTURE, target_s=1, runs_share=0.2, limit_s=120,
         stderr=HUGE_PICTURE_NOTICE),
    Case("SIGINT while a huge picture draws", "huge picture", "signal", at_s=2,
         after_open=PICTURE, signal=signal.SIGINT, code=130, target_s=1, runs_share=0.2,
         limit_s=120, stderr=HUGE_PICTURE_NOTICE),
    # The recording waits on its trace, which nobody reads, when the signal comes; the GIF
    # it was making must not appear, nor any temporary.
    Case("SIGINT during a recording", "assets", "signal", at_s=0.5, signal=signal.SIGINT,
         code=130, display=False, target_s=1,
         stderr=r"yulecard-record: stopped by SIGINT; no file was written\n",
         record=("-o", "show.gif", "--trace", "{fifo}")),
]


def lay_assets(folder, assets):
    for name in (DRIVER, PICTURE):
        shutil.copyfile(os.path.join(assets, name), os.path.join(folder, name))


def lay_damaged_driver(folder, assets):
    lay_assets(folder, assets)
    path = os.path.join(folder, DRIVER)
    with open(path, "r+b") as driver:
        data = bytearray(driver.read())
        data[len(data) // 2] ^= 0xFF  # the checksum no longer holds
        driver.seek(0)
        driver.write(data)


def lay_no_driver(folder, assets):
    shutil.copyfile(os.path.join(assets, PICTURE), os.path.join(folder, PICTURE))


def lay_damaged_driver_in_folder(folder, assets):
    lay_no_driver(folder, assets)
    os.makedirs(os.path.join(folder, "damaged"))
    lay_damaged_driver(os.path.join(folder, "damaged"), assets)
    os.remove(os.path.join(folder, "damaged", PICTURE))


def lay_unreadable_picture(folder, assets):
    # Opens like any file, and the first read fails with EIO: the program's own memory at
    # address 0, which is never mapped.
    shutil.copyfile(os.path.join(assets, DRIVER), os.path.join(folder, DRIVER))
    os.symlink("/proc/self/mem", os.path.join(folder, PICTURE))


def lay_driver_fifo(folder, assets):
    shutil.copyfile(os.path.join(assets, PICTURE), os.path.join(folder, PICTURE))
    os.mkfifo(os.path.join(folder, DRIVER))


def lay_picture_fifo(folder, assets):
    shutil.copyfile(os.path.join(assets, DRIVER), os.path.join(folder, DRIVER))
    os.mkfifo(os.path.join(folder, PICTURE))


def lay_huge_picture(folder, assets):
    shutil.copyfile(os.path.join(assets, DRIVER), os.path.join(folder, DRIVER))
    header = bytearray(54)
    header[0:2] = b"BM"
    header[18:20] = (32767).to_bytes(2, "little")  # width
    header[22:24] = (32767).to_bytes(2, "little")  # height
    header[28] = 8  # bits per pixel
    with open(os.path.join(folder, PICTURE), "wb") as picture:
        picture.write(header)
        picture.truncate(1 << 30)  # the rest a hole: no room taken on the disk


SETUPS = {
    "assets": lay_assets,
    "damaged driver": lay_damaged_driver,
    "no driver": lay_no_driver,
    "damaged driver in a folder": lay_damaged_driver_in_folder,
    "unreadable picture": lay_unreadable_picture,
    "driver FIFO": lay_driver_fifo,
    "picture FIFO": lay_picture_fifo,
    "huge picture": lay_huge_picture,
}


def folder_state(folder):
    """Every entry with its kind, size, time and content (links not followed)."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in sorted(dirs + files):
            path = os.path.join(root, name)
            info = os.lstat(path)
            entry = (stat.S_IFMT(info.st_mode), info.st_size, info.st_mtime_ns)
            if stat.S_ISLNK(info.st_mode):
                entry += (os.readlink(path),)
            elif stat.S_ISREG(info.st_mode):
                digest = hashlib.sha256()
                with open(path, "rb") as f:
                    while block := f.read(1 << 20):
                        digest.update(block)
                entry += (digest.hexdigest(),)
            state[os.path.relpath(path, folder)] = entry
    return state


class Children:
    """Every process this run started, so that none outlives it."""

    def __init__(self):
        self.lock = threading.Lock()
        self.processes = set()

    def add(self, process):
        with self.lock:
            self.processes.add(process)

    def end_all(self):
        with self.lock:
            for process in self.processes:
                if process.poll() is None:
                    try:
                        os.killpg(process.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass


CHILDREN = Children()


def hang_bound_s(case):
    """How late after the action a case may end before it counts as a hang: ten times its
    target, never under 10 s."""
    return max(10.0, 10.0 * case.target_s)


def has_open(pid, path):
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return True
            except OSError:
                pass
    except OSError:
        pass
    return False


class Slowed:
    """Lets a process group run only a share of the time, in turns of a quarter second,
    until stopped: a machine that much slower, for the program and nothing else."""

    PERIOD_S = 0.25

    def __init__(self, pgid, share):
        self.pgid, self.share = pgid, share
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._turns, daemon=True)
        self.thread.start()

    def _send(self, sig):
        try:
            os.killpg(self.pgid, sig)
        except ProcessLookupError:
            self.done.set()

    def _turns(self):
        while not self.done.is_set():
            self._send(signal.SIGCONT)
            if self.done.wait(self.PERIOD_S * self.share):
                break
            self._send(signal.SIGSTOP)
            self.done.wait(self.PERIOD_S * (1 - self.share))
        self._send(signal.SIGCONT)

    def stop(self):
        self.done.set()
        self.thread.join()


def group_gone(pid):
    try:
        os.killpg(pid, 0)
        return False
    except ProcessLookupError:
        return True


def wait_for(condition, deadline):
    """Polls until the condition holds (True) or the deadline passes (False)."""
    while not condition():
        if time.monotonic() >= deadline:
            return False
        time.sleep(0.02)
    return True


def act(case, x, window, program, stderr_path):
    if case.action == "key":
        return x.press(window, case.key)
    if case.action == "held key":
        return hold_key(case, x, window, program, stderr_path)
    if case.action == "X server killed":
        x.process.kill()
        return True
    if case.action == "close":
        x.ask_to_close(window)
        return True
    if case.action == "signal":
        program.send_signal(case.signal)
        return True
    raise ValueError(case.action)


def hold_key(case, x, window, program, stderr_path):
    """The held key action: True once the fresh key went in, or what went wrong."""
    def error_said():
        with open(stderr_path, "rb") as f:
            return re.fullmatch(case.stderr, f.read().decode(errors="replace")) is not None

    def ended():
        return program.poll() is not None

    x.xdotool("windowfocus", "--sync", str(window))
    if case.typed:
        x.xdotool("type", case.typed)
    x.xdotool("keydown", case.held)
    try:
        if not wait_for(lambda: error_said() or ended(), time.monotonic() + 30):
            return "no error came while the key was held"
        # Well past the server's autorepeat delay (660 ms), so that repeats come meanwhile.
        if wait_for(ended, time.monotonic() + 1.5):
            return "ended while the key was held"
    finally:
        x.xdotool("keyup", case.held)
    if wait_for(ended, time.monotonic() + 0.2):
        return "ended when the held key was let go"
    return x.press(window, case.key) or f"{case.key} could not be pressed"


def run_case(case, binary, scratch, full_speed=False):
    """Runs one case; (passed, exit code or None, seconds, notes)."""
    faults, notes = [], []
    folder = os.path.join(scratch, "run")
    home = os.path.join(scratch, "home")
    os.makedirs(folder)
    os.makedirs(home)
    SETUPS[case.setup](folder, os.path.dirname(binary))
    folder_before = folder_state(folder)
    # A copy of the program with no data folder beside it, so that the run folder alone
    # decides what the program finds.
    os.makedirs(os.path.join(scratch, "bin"))
    command = [shutil.copy2(binary, os.path.join(scratch, "bin"))]
    held = None
    if case.record:
        recorder = os.path.join(os.path.dirname(binary), "yulecard-record")
        command = [shutil.copy2(recorder, os.path.join(scratch, "bin"))]
        fifo = os.path.join(scratch, "trace.fifo")
        os.mkfifo(fifo)
        held = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        command += [arg.replace("{fifo}", fifo) for arg in case.record]

    x = None
    slowed = None
    if case.display:
        x = VirtualX(os.path.join(scratch, "xvfb.log"))
        CHILDREN.add(x.process)
    try:
        windows_before = x.top_windows() if x else None
        with open(os.path.join(scratch, "stdout"), "wb") as out, \
                open(os.path.join(scratch, "stderr"), "wb") as err:
            start = time.monotonic()
            program = subprocess.Popen(command, cwd=folder,
                                       env={**program_env(x.name if x else None, home),
                                            **dict(case.env)},
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       start_new_session=True)
            CHILDREN.add(program)
            deadline = start + case.limit_s
            acted_at = None
            if case.action != "none" and case.record:
                wait_for(lambda: program.poll() is not None, start + case.at_s)
                if program.poll() is not None:
                    faults.append(f"ended before the {case.action}")
                elif act(case, x, None, program, err.name):
                    acted_at = time.monotonic()
            elif case.action != "none":
                window = x.find_window(WINDOW_NAME, deadline - time.monotonic(), drawn=True)
                if window is not None and case.after_open:
                    opened = os.path.join(folder, case.after_open)
                    if not wait_for(lambda: program.poll() is not None
                                    or has_open(program.pid, opened), deadline):
                        faults.append(f"{case.after_open} never opened")
                    if case.runs_share < 1 and not full_speed:
                        slowed = Slowed(program.pid, case.runs_share)
                if window is not None:
                    wait_for(lambda: program.poll() is not None, time.monotonic() + case.at_s)
                if program.poll() is not None:
                    faults.append(f"ended before the {case.action}")
                elif window is None:
                    faults.append(f"nothing shown before the {case.action}")
                else:
                    identity = x.identity(window)
                    if identity not in (None, (WINDOW_CLASS, True)):
                        faults.append(f"window class and icon {identity}, not the desktop"
                                      f" entry's {WINDOW_CLASS!r} with an icon")
                    done = act(case, x, x.find_window(WINDOW_NAME, 5.0) or window, program,
                               err.name)
                    if done is True:
                        acted_at = time.monotonic()
                    else:
                        faults.append(done or f"the {case.action} could not be done")
            try:
                code = program.wait(timeout=max(0.0, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                os.killpg(program.pid, signal.SIGKILL)
                program.wait()
                code = None
                faults.append(f"still running after {case.limit_s:.0f} s, killed")
            ended = time.monotonic()
            if slowed:
                slowed.stop()

        if code is not None and code != case.code:
            faults.append("wrong exit code")
        if acted_at is not None and case.target_s:
            after_s = ended - acted_at
            figure = (f"ended {after_s:.2f} s after the {case.action} (target {case.target_s:g} s"
                      + (f", run {case.runs_share:g} of the time)" if slowed else ")"))
            if after_s > hang_bound_s(case):
                faults.append(f"{figure}: past the hang bound of {hang_bound_s(case):g} s")
            else:
                notes.append(figure)
        if not group_gone(program.pid):
            faults.append("a process of the program is still running")
            os.killpg(program.pid, signal.SIGKILL)

        with open(os.path.join(scratch, "stdout"), "rb") as f:
            stdout = f.read().decode(errors="replace")
        with open(os.path.join(scratch, "stderr"), "rb") as f:
            stderr = f.read().decode(errors="replace")
        if stdout:
            faults.append(f"standard output {stdout[:200]!r}")
        if not re.fullmatch(case.stderr, stderr):
            faults.append(f"standard error {stderr[:400]!r}")
        if folder_state(folder) != folder_before:
            faults.append("the run folder changed")
        if os.listdir(home):
            faults.append(f"wrote into its home folder: {sorted(os.listdir(home))}")
        if x and case.action != "X server killed":
            if not x.alive():
                faults.append("the X server died")
            else:
                if x.windows_named(WINDOW_NAME):
                    faults.append("its window is still there")
                if x.top_windows() != windows_before:
                    faults.append("the display's windows or size changed")
        return not faults, code, ended - start, faults + notes
    finally:
        if slowed:
            slowed.stop()
        if x:
            x.stop()
        if held is not None:
            os.close(held)


def side_by_side():
    """How many cases run at once: two for each core this run may use. A case spends most
    of its time in the show's own waits, but 18 windows on two cores would slow each past
    the pace the show keeps."""
    if os.environ.get("WAYS_OUT_JOBS", "").isdigit() and int(os.environ["WAYS_OUT_JOBS"]) > 0:
        return int(os.environ["WAYS_OUT_JOBS"])
    return 2 * len(os.sched_getaffinity(0))


def main(argv):
    parser = argparse.ArgumentParser(description="Every way out of yulecard, side by side.")
    parser.add_argument("yulecard", help="the program, beside SVGA256.BGI and SAPIN640.BMP")
    parser.add_argument("--only", metavar="TEXT", help="only the cases whose name has TEXT")
    parser.add_argument("--full-speed", action="store_true",
                        help="slow no case down (for the figures of this machine)")
    args = parser.parse_args(argv)
    only = args.only
    binary = os.path.abspath(args.yulecard)
    if not os.access(binary, os.X_OK):
        print(f"ways_out: no program at {binary}", file=sys.stderr)
        return 2
    assets = os.path.dirname(binary)
    missing = [n for n in (DRIVER, PICTURE) if not os.path.isfile(os.path.join(assets, n))]
    if missing:
        print(f"ways_out: {', '.join(missing)} missing beside {binary}", file=sys.stderr)
        return 2
    cases = [c for c in CASES if only is None or only.lower() in c.name.lower()]

    scratch = tempfile.mkdtemp(prefix="yulecard-ways-out-")
    results = {}
    print_lock = threading.Lock()
    slots = threading.Semaphore(side_by_side())

    def worker(index, case):
        case_scratch = os.path.join(scratch, f"{index:02d}")
        os.makedirs(case_scratch)
        with slots:
            try:
                result = run_case(case, binary, case_scratch, args.full_speed)
            except Exception as error:  # the rig itself failed: the case cannot pass
                result = (False, None, 0.0, [f"rig: {error}"])
        passed, code, seconds, notes = result
        with print_lock:
            results[index] = passed
            shown = "-" if code is None else str(code)
            line = (f"{'PASS' if passed else 'FAIL'}  {case.name:<36} expected {case.code:>3},"
                    f" got {shown:>3}  {seconds:6.1f} s")
            print(line + ("  " + "; ".join(notes) if notes else ""), flush=True)

    began = time.monotonic()
    print(f"{len(cases)} ways out of {binary}, {side_by_side()} side by side "
          f"({len(os.sched_getaffinity(0))} cores)", flush=True)
    threads = [threading.Thread(target=worker, args=(i, c), daemon=True)
               for i, c in enumerate(cases)]
    try:
        for thread in threads:
            thread.start()
        for thread in threads:
            while thread.is_alive():
                thread.join(0.2)
    finally:
        CHILDREN.end_all()

    passed = sum(1 for ok in results.values() if ok)
    failed = len(cases) - passed
    if failed:
        print(f"scratch folders kept in {scratch}")
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{passed} passed, {failed} failed, in {time.monotonic() - began:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        sys.exit(main(sys.argv[1:]))
    except KeyboardInterrupt:
        CHILDREN.end_all()
        sys.exit(130)
