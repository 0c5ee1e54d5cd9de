"""Plays the whole show once in real time under a virtual X server and watches the process:
its resident memory after the first greeting and near the end of the show, and what the
sanitizers report when it ends.

usage: long_run.py YULECARD"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from virtual_x import VirtualX, program_env, show_trace

LIMIT_S = 300.0
MAX_RATIO = 1.10
SANITIZER_REPORT = re.compile(r"LeakSanitizer|AddressSanitizer|runtime error:")


def resident_kb(pid):
    """VmRSS of the process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return None


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    binary = os.path.abspath(argv[0])
    # After the first greeting has left its graphics, and just before the show's end.
    events = show_trace(binary)
    first_sample_s = next(e["t"] for e in events if e["event"] == "graph_leave") / 1000 + 0.7
    last_sample_s = events[-1]["t"] / 1000 - 1.1
    scratch = tempfile.mkdtemp(prefix="yulecard-long-run-")
    folder = os.path.join(scratch, "run")
    home = os.path.join(scratch, "home")
    os.makedirs(folder)
    os.makedirs(home)
    for name in ("SVGA256.BGI", "SAPIN640.BMP"):
        shutil.copyfile(os.path.join(os.path.dirname(binary), name), os.path.join(folder, name))

    x = VirtualX(os.path.join(scratch, "xvfb.log"))
    try:
        env = program_env(x.name, home, show_suppressed=True)
        stderr_path = os.path.join(scratch, "stderr")
        with open(stderr_path, "wb") as err:
            start = time.monotonic()
            program = subprocess.Popen([binary], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=err,
                                       start_new_session=True)
            samples = {}
            peak_kb = 0
            for at_s in (first_sample_s, last_sample_s):
                while time.monotonic() - start < at_s and program.poll() is None:
                    kb = resident_kb(program.pid)
                    peak_kb = max(peak_kb, kb or 0)
                    time.sleep(0.1)
                samples[at_s] = resident_kb(program.pid) if program.poll() is None else None
                peak_kb = max(peak_kb, samples[at_s] or 0)
            try:
                code = program.wait(timeout=max(0.0, LIMIT_S - (time.monotonic() - start)))
            except subprocess.TimeoutExpired:
                os.killpg(program.pid, 9)
                code = program.wait()
                print(f"still running after {LIMIT_S:.0f} s, killed")
            seconds = time.monotonic() - start
        with open(stderr_path, "rb") as f:
            stderr = f.read().decode(errors="replace")
    finally:
        x.stop()

    first_kb, last_kb = samples[first_sample_s], samples[last_sample_s]
    checks = []
    print(f"memory after the first greeting ({first_sample_s:.1f} s): {first_kb} kB")
    print(f"memory at the end of the show ({last_sample_s:.1f} s): {last_kb} kB")
    print(f"highest memory seen: {peak_kb} kB")
    if first_kb and last_kb:
        ratio = last_kb / first_kb
        print(f"ratio: {ratio:.3f} (at most {MAX_RATIO:.2f})")
        checks.append(("memory", ratio <= MAX_RATIO))
    else:
        print("ratio: - (the program ended before a sample)")
        checks.append(("memory", False))
    report = SANITIZER_REPORT.search(stderr)
    print("sanitizers: " + ("reported, see below" if report else "nothing reported"))
    checks.append(("sanitizers", not report))
    print(f"exit code: {code} after {seconds:.1f} s")
    checks.append(("exit code", code == 0))
    if stderr:
        print("standard error:\n" + stderr.rstrip())
    for name, ok in checks:
        print(f"{'PASS' if ok else 'FAIL'}  {name}")
    failed = sum(1 for _, ok in checks if not ok)
    if failed:
        print(f"scratch folder kept in {scratch}")
    else:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{len(checks) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
