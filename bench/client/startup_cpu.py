#!/usr/bin/env python3
"""CPU time of the viewer's start-up paths beside `true`, in one run.

    python3 bench/client/startup_cpu.py [path/to/tavren-client] [repetitions]

Runs `tavren-client --help`, a refused ticket (a damaged link, with the log file off) and
`true`, interleaved, and prints the median user+system CPU time of each and how far the two
viewer runs lie above `true`. The budget is 20 ms above `true` for each.
"""
import os
import resource
import statistics
import subprocess
import sys
import tempfile

BUDGET_MS = 20.0


def cpu_ms(argv, env):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return ((after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)) * 1000


def main():
    client = sys.argv[1] if len(sys.argv) > 1 else "build/bench/src/client/tavren-client"
    repetitions = int(sys.argv[2]) if len(sys.argv) > 2 else 30
    with tempfile.TemporaryDirectory() as home:
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "APPDATA": home, "LOCALAPPDATA": home,
               "ProgramData": home, "NO_COLOR": "1", "TAVREN_CLIENT_LOG_DIR": "off"}
        runs = {
            "help": [client, "--help"],
            "refused ticket": [client, "open", "tavren://connect/%%%"],
            "true": ["true"],
        }
        times = {name: [] for name in runs}
        for _ in range(repetitions):
            for name, argv in runs.items():
                times[name].append(cpu_ms(argv, env))
    medians = {name: statistics.median(t) for name, t in times.items()}
    failed = False
    for name in ("help", "refused ticket"):
        above = medians[name] - medians["true"]
        ratio = medians[name] / medians["true"] if medians["true"] else float("inf")
        failed |= above > BUDGET_MS
        print(f"{name:15} {medians[name]:7.2f} ms CPU  ({above:+.2f} ms, x{ratio:.1f} of true)")
    print(f"{'true':15} {medians['true']:7.2f} ms CPU")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
