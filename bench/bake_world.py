#!/usr/bin/env python3
"""Whole-world bake figures: quillmoor-bake --all on the full-size world.

Generates the full-size world once as bench/end_to_end.py does (under the
build directory), then runs, interleaved in every repetition:

  1 thread, 2 threads    quillmoor-bake --all --threads N, output to
                         /dev/null and, with --stream, to a file
  kernel                 the BM_BakeWorld benchmark: the bake alone over
                         every landblock, its inputs (terrain, building
                         footprints, scenes, meshes) ready beforehand,
                         nothing read or written
  baseline               another build's quillmoor-bake --all (--baseline BIN)
  ring                   quillmoor-bake of the 169-landblock ring on 1 and
                         2 threads, for the peak memory of a short list
  records (--records)    the exact bake (--exact --stream /dev/null) on 1
                         and 2 threads, the same with --digest FILE (the
                         per-landblock SHA-256 and the stage digests) and
                         with --libm-calls FILE, and quillmoor-drift --libm
                         on that record (the certificate's check)
  Python                 when the build has the Python module:
                         World.bake_many of every landblock with terrain on
                         1 and 2 threads (bench/python_world.py, from
                         opening the world to the array, timed inside the
                         Python process after the imports), beside
                         quillmoor-bake --all --stream /dev/null on as many
                         threads (the whole process); both must place the
                         same number of objects

Each ratio is taken within one repetition (so that the machine's drift hits
both sides alike) and printed as the median with the minimum and maximum:

  2 threads / 1 thread            wall (goal <= 0.55) and CPU (goal <= 1.15)
  1 thread / kernel               wall (goal <= 1.5), and CPU
  1 thread / baseline 1 thread    wall (goal <= 0.6)
  peak memory --all / ring        same thread count (goal: flat, about 1)
  Python / quillmoor-bake         bake_many against --stream /dev/null, wall
                                  (goal <= 1.1 on 1 thread)
  records / exact bake            --digest (goal <= 1.15) and --libm-calls
                                  against the exact bake on as many threads;
                                  drift --libm against the 1-thread bake

  bench/bake_world.py [--build build/release] [--reps 5] [--bake BIN]
                      [--kernel BIN] [--baseline BIN] [--slope] [--records]

Build first: cmake --preset release && cmake --build --preset release
Python 3 standard library only.
"""

import argparse
import json
import os
import pathlib
import statistics
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import end_to_end  # noqa: E402  (the world generation and the process timer)

ROOT = pathlib.Path(__file__).resolve().parent.parent


def kernel_once(kernel, env, slope):
    """Milliseconds of one pass of BM_BakeWorld over the whole world."""
    name = f"BM_BakeWorld/bilinear_with_slope:{1 if slope else 0}/footprints:1"
    out = subprocess.run([kernel, f"--benchmark_filter=^{name}$", "--benchmark_format=json",
                          "--benchmark_min_time=1"],
                         env=env, check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b["name"] == name]
    if not runs:
        raise SystemExit(f"{kernel}: no {name} in its output")
    assert runs[0]["time_unit"] == "ms"
    return runs[0]["real_time"] / 1e3, runs[0]["cpu_time"] / 1e3, runs[0].get("placements")


def spread(values, fmt="{:.3f}"):
    med = statistics.median(values)
    return f"{fmt.format(med)} ({fmt.format(min(values))}-{fmt.format(max(values))})", med


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=str(ROOT / "build/release"))
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--bake", help="quillmoor-bake binary (default: the build's)")
    ap.add_argument("--kernel", help="quillmoor_world_bake_benchmark binary (default: the build's)")
    ap.add_argument("--baseline", help="another build's quillmoor-bake to compare with")
    ap.add_argument("--slope", action="store_true", help="bilinear-with-slope heights instead of the default")
    ap.add_argument("--records", action="store_true",
                    help="also the exact bake with --digest and with --libm-calls, and drift --libm")
    args = ap.parse_args()

    build = pathlib.Path(args.build).resolve()
    world = build / "bench-world"
    end_to_end.ensure_world(build, world)
    bake = args.bake or str(build / "apps/bake_tool/quillmoor-bake")
    kernel = args.kernel or str(build / "quillmoor/world_bake/quillmoor_world_bake_benchmark")
    env = dict(os.environ)
    env["QUILLMOOR_PORTAL_DAT"] = str(world / "client_portal.dat")
    env["QUILLMOOR_CELL_DAT"] = str(world / "client_cell_1.dat")
    out_dir = build / "bench-out"
    out_dir.mkdir(exist_ok=True)
    out_file = out_dir / "bake-world.jsonl"
    mode = ["--slope"] if args.slope else []

    def bake_run(binary, threads, to_file, landblocks=("--all",)):
        argv = [binary, *landblocks, *mode, "--threads", str(threads), "--no-progress"]
        if to_file:
            # A fresh file each time, removed outside the timing.
            out_file.unlink(missing_ok=True)
            argv += ["--stream", str(out_file)]
        return end_to_end.run(argv, env)

    # Warm the page cache and each program once.
    end_to_end.run(["cat", env["QUILLMOOR_PORTAL_DAT"], env["QUILLMOOR_CELL_DAT"]])
    bake_run(bake, 1, False)
    if args.baseline:
        bake_run(args.baseline, 1, False)

    python = end_to_end.python_side(build)
    streamed = {}  # threads -> [(wall, cpu, peak)] of --stream /dev/null
    in_python = {}  # threads -> [(wall, cpu)] of bake_many
    python_placements = set()

    def stream_run(threads):
        return end_to_end.run([bake, "--all", *mode, "--threads", str(threads), "--no-progress",
                               "--stream", "/dev/null"], env)

    def python_run(threads):
        argv = [*python[0], "bake", env["QUILLMOOR_PORTAL_DAT"], env["QUILLMOOR_CELL_DAT"], "--threads",
                str(threads), *mode]
        result = json.loads(end_to_end.run_captured(argv, python[1])[1])
        python_placements.add(result["placements"])
        return result["wall"], result["cpu"]

    tool_placements = None
    if python:
        python_run(1)
        # The tool's own count, from its summary on standard error.
        summary = subprocess.run([bake, "--all", *mode, "--no-progress", "--stream", "/dev/null"], env=env,
                                 check=True, capture_output=True, text=True).stderr
        tool_placements = int(summary.rsplit(" placements", 1)[0].rsplit(" ", 1)[1].replace(",", ""))

    drift = str(build / "apps/drift_tool/quillmoor-drift")
    digest_file, record_file = out_dir / "bake-world.digest", out_dir / "bake-world.libm"
    records = {}  # (what, threads) -> list of (wall, cpu, peak KiB)

    def records_run(threads):
        exact = [bake, "--all", *mode, "--threads", str(threads), "--no-progress", "--exact", "--stream", "/dev/null"]
        variants = {"exact": [], "--digest": ["--digest", str(digest_file)],
                    "--libm-calls": ["--libm-calls", str(record_file)]}
        names = list(variants)
        turn = len(records.get(("exact", threads), [])) % len(names)
        for what in names[turn:] + names[:turn]:  # the order turns from one repetition to the next
            records.setdefault((what, threads), []).append(end_to_end.run(exact + variants[what], env))
        if threads == 1:
            records.setdefault(("drift --libm", 1), []).append(end_to_end.run([drift, "--libm", str(record_file)]))

    sinks = {"/dev/null": False, "file": True}
    times = {}  # (what, sink) -> list of (wall, cpu, peak KiB)
    kernel_times = []
    ring = {1: [], 2: []}
    placements = None
    for _ in range(args.reps):
        for sink, to_file in sinks.items():
            for threads in (1, 2):
                times.setdefault((f"{threads} thread", sink), []).append(bake_run(bake, threads, to_file))
            if args.baseline:
                times.setdefault(("baseline", sink), []).append(bake_run(args.baseline, 1, to_file))
        wall, cpu, placements = kernel_once(kernel, env, args.slope)
        kernel_times.append((wall, cpu))
        for threads in ring:
            ring[threads].append(bake_run(bake, threads, False, ("A3AE-AFBA",)))
        if args.records:
            for threads in (1, 2):
                records_run(threads)
        if python:
            for threads in (1, 2):
                # The two take turns at going first.
                if len(in_python.get(threads, [])) % 2 == 0:
                    streamed.setdefault(threads, []).append(stream_run(threads))
                    in_python.setdefault(threads, []).append(python_run(threads))
                else:
                    in_python.setdefault(threads, []).append(python_run(threads))
                    streamed.setdefault(threads, []).append(stream_run(threads))
    out_file.unlink(missing_ok=True)

    print(f"quillmoor-bake --all{' --slope' if args.slope else ''} on the full-size world, "
          f"{args.reps} interleaved repetitions; medians (min-max)")
    wall, _ = spread([w for w, _ in kernel_times])
    cpu, _ = spread([c for _, c in kernel_times])
    print(f"kernel (BM_BakeWorld)      wall {wall} s, CPU {cpu} s, {placements:.0f} placements")
    for sink in sinks:
        one, two = times[("1 thread", sink)], times[("2 thread", sink)]
        for what in ("1 thread", "2 thread", "baseline"):
            if (what, sink) not in times:
                continue
            runs = times[(what, sink)]
            wall, _ = spread([r[0] for r in runs])
            cpu, _ = spread([r[1] for r in runs])
            peak, _ = spread([r[2] / 1024 for r in runs], "{:.1f}")
            label = f"{what if what != '2 thread' else '2 threads'}, {sink}"
            print(f"  {label:24} wall {wall} s, CPU {cpu} s, peak {peak} MiB")
        text, _ = spread([b[0] / a[0] for a, b in zip(one, two)])
        print(f"  ratio 2 threads / 1 thread, wall  {text}  (goal <= 0.55)")
        text, _ = spread([b[1] / a[1] for a, b in zip(one, two)])
        print(f"  ratio 2 threads / 1 thread, CPU   {text}  (goal <= 1.15)")
        text, _ = spread([a[0] / k[0] for a, k in zip(one, kernel_times)])
        print(f"  ratio 1 thread / kernel, wall     {text}  (goal <= 1.5)")
        text, _ = spread([a[1] / k[1] for a, k in zip(one, kernel_times)])
        print(f"  ratio 1 thread / kernel, CPU      {text}")
        if ("baseline", sink) in times:
            base = times[("baseline", sink)]
            text, _ = spread([a[0] / b[0] for a, b in zip(one, base)])
            print(f"  ratio 1 thread / baseline, wall   {text}  (goal <= 0.6)")
            text, _ = spread([a[1] / b[1] for a, b in zip(one, base)])
            print(f"  ratio 1 thread / baseline, CPU    {text}")
    for threads in ring:
        peak_all = [r[2] for r in times[(f"{threads} thread", "/dev/null")]]
        text, _ = spread([a / r[2] for a, r in zip(peak_all, ring[threads])])
        ring_peak, _ = spread([r[2] / 1024 for r in ring[threads]], "{:.1f}")
        print(f"peak memory, {threads} thread{'s' if threads > 1 else ''}: ring (169 LBs) {ring_peak} MiB; "
              f"ratio --all / ring  {text}  (goal: flat, about 1)")

    if args.records:
        print(f"Records of the exact bake: the digest {digest_file.stat().st_size / 2**20:.1f} MiB, "
              f"the math library's record {record_file.stat().st_size / 2**20:.2f} MiB")
        for (what, threads), runs in records.items():
            wall, _ = spread([r[0] for r in runs])
            cpu, _ = spread([r[1] for r in runs])
            peak, _ = spread([r[2] / 1024 for r in runs], "{:.1f}")
            print(f"  {what}, {threads} thread{'s' if threads > 1 else ' '}   wall {wall} s, CPU {cpu} s, peak {peak} MiB")
        for threads in (1, 2):
            exact = records[("exact", threads)]
            for what, goal in (("--digest", "  (goal <= 1.15)"), ("--libm-calls", "")):
                text, _ = spread([r[0] / e[0] for r, e in zip(records[(what, threads)], exact)])
                print(f"  ratio {what} / exact bake, {threads} thread{'s' if threads > 1 else ''}, wall  {text}{goal}")
        text, _ = spread([r[0] / e[0] for r, e in zip(records[("drift --libm", 1)], records[("exact", 1)])])
        print(f"  ratio drift --libm / exact bake, 1 thread, wall  {text}")
        digest_file.unlink(missing_ok=True)
        record_file.unlink(missing_ok=True)

    if python:
        if python_placements != {tool_placements}:
            raise SystemExit(f"bake_many placed {sorted(python_placements)} objects, the tool {tool_placements}")
        print(f"Python bake_many against quillmoor-bake --all --stream /dev/null, {tool_placements} placements each")
        for threads in (1, 2):
            tool, py = streamed[threads], in_python[threads]
            wall, _ = spread([r[0] for r in tool])
            cpu, _ = spread([r[1] for r in tool])
            print(f"  quillmoor-bake, {threads} thread{'s' if threads > 1 else ' '}   wall {wall} s, CPU {cpu} s")
            wall, _ = spread([r[0] for r in py])
            cpu, _ = spread([r[1] for r in py])
            print(f"  bake_many, {threads} thread{'s' if threads > 1 else ' '}        wall {wall} s, CPU {cpu} s")
            text, _ = spread([p[0] / t[0] for p, t in zip(py, tool)])
            goal = "  (goal <= 1.1)" if threads == 1 else ""
            print(f"  ratio bake_many / quillmoor-bake, {threads} thread{'s' if threads > 1 else ''}, wall  {text}{goal}")
            text, _ = spread([p[1] / t[1] for p, t in zip(py, tool)])
            print(f"  ratio bake_many / quillmoor-bake, {threads} thread{'s' if threads > 1 else ''}, CPU   {text}")


if __name__ == "__main__":
    main()
