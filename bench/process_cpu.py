#!/usr/bin/env python3
"""The CPU time of a whole process that plays the show with no output, now and
before, run in turn; the median of each beside the target.
Usage: bench/process_cpu.py NOW_RECORDER BEFORE_RECORDER"""
import os
import statistics
import subprocess
import sys

RUNS = 21
TARGET_MS = 8


def cpu_ms(program):
    child = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{program} failed")
    return (usage.ru_utime + usage.ru_stime) * 1000


def main():
    now, before = sys.argv[1], sys.argv[2]
    times = {now: [], before: []}
    cpu_ms(now), cpu_ms(before)  # warm the page cache
    for _ in range(RUNS):
        for program in (now, before):
            times[program].append(cpu_ms(program))
    median_now, median_before = statistics.median(times[now]), statistics.median(times[before])
    print(f"yulecard-record with no output: {median_now:.1f} ms CPU (median of {RUNS}, "
          f"target: at most {TARGET_MS} ms); before {median_before:.1f} ms, "
          f"ratio {median_now / median_before:.2f}")


main()
