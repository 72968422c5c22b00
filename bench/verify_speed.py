#!/usr/bin/env python3
"""How fast quillmoor-dat verify checks an archive, next to a plain read.

Runs, side by side in one run and interleaved over several repetitions
(the order turning each time, so that drift and position hit all alike):

  cat                 cat ARCHIVE > /dev/null, from the page cache
  verify              quillmoor-dat verify ARCHIVE (one thread per core)
  verify --threads 1  the same on one thread

and prints for each the median wall time with the spread (minimum to
maximum), the ratio to the cat of the same repetition (median, minimum,
maximum), the CPU time (user + system) and the peak resident set.

  bench/verify_speed.py ARCHIVE [--build build/release] [--reps 9]
                        [--dat BIN] [--before BIN] [--wait-idle SECONDS]

With --before, another quillmoor-dat (another build's, say the one before a
change) is timed in the same repetitions, with and without --threads 1 when
it takes that option.

On a shared machine, --wait-idle SECONDS waits before each repetition (at
most that long) until the processors have been idle for a moment: other
work takes whole cores from a program that runs on several, which a single
cat hardly notices. The repetitions that had to start without an idle
machine are counted in the report.

The archive is only read. Build first: cmake --preset release && cmake
--build --preset release. Python 3 standard library only.
"""

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def run(argv):
    """Wall time and CPU time (user + system) in seconds and peak resident
    set in KiB of one process, spawned directly (posix_spawn) with its
    output to /dev/null. verify exits 1 when it finds a problem: 0 and 1
    both count as a run."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, devnull, 1), (os.POSIX_SPAWN_DUP2, devnull, 2)]
        path = shutil.which(argv[0]) or argv[0]
        start = time.perf_counter()
        pid = os.posix_spawn(path, argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        elapsed = time.perf_counter() - start
    finally:
        os.close(devnull)
    code = os.waitstatus_to_exitcode(status)
    if code not in (0, 1):
        raise SystemExit(f"{' '.join(argv)} failed with status {code}")
    return elapsed, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def busy_fraction(interval):
    """The share of the processors' time spent working over `interval`
    seconds (from /proc/stat; 0 where it cannot be read)."""
    def sample():
        try:
            with open("/proc/stat") as f:
                fields = [int(x) for x in f.readline().split()[1:]]
        except OSError:
            return None
        return sum(fields), fields[3] + fields[4]  # total, idle + iowait
    first = sample()
    time.sleep(interval)
    second = sample()
    if first is None or second is None or second[0] == first[0]:
        return 0.0
    return 1.0 - (second[1] - first[1]) / (second[0] - first[0])


def wait_idle(limit):
    """Waits up to `limit` seconds for the processors to be at least 95%
    idle over half a second, twice in a row; whether they were."""
    deadline = time.monotonic() + limit
    calm = 0
    while time.monotonic() < deadline:
        calm = calm + 1 if busy_fraction(0.5) < 0.05 else 0
        if calm >= 2:
            return True
    return False


def takes_threads(dat):
    """Whether this quillmoor-dat's verify takes --threads."""
    usage = subprocess.run([dat, "--help"], capture_output=True, text=True).stdout
    return "--threads" in usage


def spread(values, scale=1.0, digits=0):
    med = statistics.median(values)
    return f"{med * scale:.{digits}f} ({min(values) * scale:.{digits}f}-{max(values) * scale:.{digits}f})"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("archive")
    ap.add_argument("--build", default=str(ROOT / "build/release"))
    ap.add_argument("--reps", type=int, default=9)
    ap.add_argument("--dat", help="quillmoor-dat binary (default: the build's)")
    ap.add_argument("--before", help="a second quillmoor-dat, timed side by side with the first")
    ap.add_argument("--wait-idle", type=float, default=0.0, metavar="SECONDS",
                    help="before each repetition, wait at most this long for idle processors")
    args = ap.parse_args()

    archive = str(pathlib.Path(args.archive).resolve())
    dat = args.dat or str(pathlib.Path(args.build).resolve() / "apps/dat_tool/quillmoor-dat")
    if not os.path.exists(dat):
        raise SystemExit(f"{dat} is missing: build the release preset first")

    commands = {
        "cat": ["cat", archive],
        "verify": [dat, "verify", archive],
        "verify --threads 1": [dat, "verify", archive, "--threads", "1"],
    }
    if args.before:
        commands["before: verify"] = [args.before, "verify", archive]
        if takes_threads(args.before):
            commands["before: verify --threads 1"] = [args.before, "verify", archive, "--threads", "1"]

    # Warm the page cache, and each program once.
    for argv in commands.values():
        run(argv)

    wall = {name: [] for name in commands}
    cpu = {name: [] for name in commands}
    peak = {name: [] for name in commands}
    names = list(commands)
    not_idle = 0
    for rep in range(args.reps):
        if args.wait_idle > 0 and not wait_idle(args.wait_idle):
            not_idle += 1
        turn = rep % len(names)
        for name in names[turn:] + names[:turn]:
            t, c, rss = run(commands[name])
            wall[name].append(t)
            cpu[name].append(c)
            peak[name].append(rss)

    size = os.path.getsize(archive)
    idle = f", {args.reps - not_idle} of them started on idle processors" if args.wait_idle > 0 else ""
    print(f"archive: {archive}, {size / 2**20:.1f} MiB; {args.reps} repetitions{idle}, "
          f"{os.cpu_count()} cores; medians (min-max)")
    print(f"{'':28} {'wall ms':>22} {'ratio to cat':>20} {'CPU ms':>20} {'peak MiB':>20}")
    for name in names:
        ratios = [t / base for t, base in zip(wall[name], wall["cat"])]
        print(f"{name:28} {spread(wall[name], 1e3):>22} {spread(ratios, 1.0, 2):>20} "
              f"{spread(cpu[name], 1e3):>20} {spread(peak[name], 1 / 1024, 1):>20}")
    print("peak memory is the child's own account (wait4's ru_maxrss), which starts at the resident set of "
          "the Python process that spawned it: about cat's figure")


if __name__ == "__main__":
    main()
