#!/usr/bin/env python3
"""The figures that bench/run prints, from the raw results it collected.

    figures.py transfers TRANSFER_BENCH_JSON SWEEP_DATA_FILE
    figures.py pairs RUN_PAIR_ROUNDS_OUTPUT

Every ratio is of two medians, with a 95 % bootstrap confidence interval:
both samples are drawn again with replacement, 2000 times, and the interval
holds the middle 95 % of the ratios that gives.
"""

import collections
import json
import random
import statistics
import sys

RESAMPLES = 2000


def median_ratio(numerator, denominator, rng):
    ratio = statistics.median(numerator) / statistics.median(denominator)
    drawn = sorted(statistics.median(rng.choices(numerator, k=len(numerator)))
                   / statistics.median(rng.choices(denominator, k=len(denominator)))
                   for _ in range(RESAMPLES))
    return ratio, drawn[int(0.025 * RESAMPLES)], drawn[int(0.975 * RESAMPLES) - 1]


def show(ratio):
    return f"{ratio[0]:.3f} [{ratio[1]:.3f}, {ratio[2]:.3f}]"


def transfers(json_path, sweep_path):
    rng = random.Random(1)
    wall = collections.defaultdict(list)
    cpu = collections.defaultdict(list)
    throughput = collections.defaultdict(list)
    for run in json.load(open(json_path))["benchmarks"]:
        if run.get("run_type") != "iteration":
            continue
        name = run["run_name"].replace("/real_time", "")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[run["time_unit"]]
        wall[name].append(run["real_time"] * scale)
        cpu[name].append(run["cpu_us"])
        if "bytes_per_second" in run:
            throughput[name].append(run["bytes_per_second"])
    repetitions = min(len(v) for v in wall.values())
    print(f"{'transfer':28s} {'wall µs':>9s} {'raw':>9s}  {'wall ratio [95% CI]':24s}"
          f" {'cpu µs':>9s} {'raw':>9s}  cpu ratio [95% CI]   ({repetitions} repetitions each)")
    for name in sorted(wall, key=lambda n: (n.split("/")[0], int(n.split("/")[1]) if "/" in n else 0)):
        if not name.startswith("BM_Provider"):
            continue
        raw = name.replace("BM_Provider", "BM_Raw")
        print(f"{name.replace('BM_Provider', ''):28s} {statistics.median(wall[name]):9.1f} "
              f"{statistics.median(wall[raw]):9.1f}  {show(median_ratio(wall[name], wall[raw], rng)):24s} "
              f"{statistics.median(cpu[name]):9.1f} {statistics.median(cpu[raw]):9.1f}  "
              f"{show(median_ratio(cpu[name], cpu[raw], rng))}")
    with open(sweep_path, "w") as sweep:
        sweep.write("# block bytes, provider MiB/s, raw MiB/s (medians)\n")
        for name in sorted((n for n in throughput if n.startswith("BM_ProviderTcpBlock/")),
                           key=lambda n: int(n.split("/")[1])):
            size = int(name.split("/")[1])
            raw = name.replace("BM_Provider", "BM_Raw")
            sweep.write(f"{size} {statistics.median(throughput[name]) / 2**20:.1f} "
                        f"{statistics.median(throughput[raw]) / 2**20:.1f}\n")


def pairs(rounds_path):
    rng = random.Random(2)
    times = collections.defaultdict(list)
    memory = collections.defaultdict(lambda: ([], []))
    for line in open(rounds_path):
        fields = line.split()
        if fields[0] == "time":
            times[fields[1]].append(float(fields[2]))
        elif fields[0] == "memory":
            memory[fields[1]][0].append(int(fields[2]))
            memory[fields[1]][1].append(int(fields[3]))
    print(f"{len(times['console'])} rounds, each a console, a floor and an nc pair in random order")
    for mode in ("console", "floor", "nc"):
        server, client = (statistics.median(v) for v in memory[mode])
        spread = ", ".join(f"{role} {min(v)}-{max(v)}" for role, v in zip(("server", "client"), memory[mode]))
        print(f"{mode:8s} pair {statistics.median(times[mode]) / 1000:6.3f} ms   peak memory: "
              f"server {server:5.0f} KiB, client {client:5.0f} KiB (all runs: {spread} KiB)")
    print(f"console pair / nc pair     {show(median_ratio(times['console'], times['nc'], rng))}")
    print(f"console pair / floor pair  {show(median_ratio(times['console'], times['floor'], rng))}")
    print(f"floor pair / nc pair       {show(median_ratio(times['floor'], times['nc'], rng))}")
    for role, index in (("server", 0), ("client", 1)):
        print(f"peak memory, {role}: console / nc {show(median_ratio(memory['console'][index], memory['nc'][index], rng))}"
              f", floor / nc {statistics.median(memory['floor'][index]) / statistics.median(memory['nc'][index]):.3f}")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "transfers":
        transfers(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "pairs":
        pairs(sys.argv[2])
    else:
        sys.exit(__doc__)
