#!/usr/bin/env python3
# How soon yulecard-record ends after SIGINT in its long steps: drawing a
# picture that claims 32767x32767 pixels over a sparse gigabyte, writing GIF
# frames at scale 8, and encoding a video. Prints the median and the worst of
# a few runs each.  usage: bench/stop_latency.py RUN_FOLDER
import os
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

RUNS = 5


def huge_picture(path):
    header = b"BM" + struct.pack("<IHHI", 0, 0, 0, 1078)
    header += struct.pack("<IiiHHIIiiII", 40, 32767, 32767, 1, 8, 0, 0, 0, 0, 256, 0)
    with open(path, "wb") as f:
        f.write(header + bytes(1024))
        f.truncate(1078 + 32767 * 32767)


def drawing(pid):
    """Whether the recorder reads the picture's pixels (past its first buffer)."""
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            if os.readlink(f"/proc/{pid}/fd/{fd}").endswith("SAPIN640.BMP"):
                with open(f"/proc/{pid}/fdinfo/{fd}") as info:
                    if int(info.readline().split()[1]) > 16384:
                        return True
    except OSError:
        pass
    return False


def stop_after(run, folder, args, ready):
    """Milliseconds from SIGINT to the recorder's end, once ready(pid) holds."""
    child = subprocess.Popen([f"{run}/yulecard-record", "--dir", folder, *args],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    give_up = time.monotonic() + 60
    while not ready(child) and time.monotonic() < give_up:
        time.sleep(0.001)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    code = child.wait()
    ended = time.monotonic()
    if code != 130:
        sys.exit(f"the recorder ended with {code}, not 130, after SIGINT ({args})")
    return (ended - sent) * 1000


def after(seconds):
    start = time.monotonic()
    return lambda child: time.monotonic() - start >= seconds


def figure(what, times):
    print(f"recorder stop after SIGINT {what}: {statistics.median(times):.0f} ms "
          f"(worst of {len(times)}: {max(times):.0f} ms; target 100 ms)")


def main():
    run = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        shutil.copy(f"{run}/SVGA256.BGI", folder)
        huge_picture(f"{folder}/SAPIN640.BMP")
        figure("during a huge picture",
               [stop_after(run, folder, ["-o", f"{folder}/x.gif"], lambda c: drawing(c.pid))
                for _ in range(RUNS)])
        shutil.copy(f"{run}/SAPIN640.BMP", folder)
        figure("while writing GIF frames at scale 8",
               [stop_after(run, folder, ["--scale", "8", "-o", f"{folder}/x.gif"], after(1))
                for _ in range(RUNS)])
        if shutil.which("ffmpeg"):
            figure("while encoding a video",
                   [stop_after(run, folder, ["-o", f"{folder}/x.webm"], after(1))
                    for _ in range(RUNS)])
        left = [name for name in os.listdir(folder) if name.startswith(".")]
        if left:
            sys.exit(f"temporaries left behind: {left}")


main()
