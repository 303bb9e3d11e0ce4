#!/usr/bin/env python3
"""The time of one capture of scripts/windows_bench.sh, with its pictures checked.

    windows_bench_capture.py CONSOLE PNG...

Prints the milliseconds from the console's "tavren-client invoked" line to the earliest of the
PNGs' modification times; fails when a PNG is not the demo host's pattern of its number.
"""

import datetime
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures"))
import png_to_rgba  # noqa: E402


def invoked_at(console):
    with open(console, encoding="utf-8", errors="replace") as f:
        for line in f:
            if "tavren-client invoked" in line:
                stamp = re.match(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)Z", line).group(1)
                moment = datetime.datetime.fromisoformat(stamp).replace(tzinfo=datetime.timezone.utc)
                return moment.timestamp()
    raise SystemExit(f"{console}: no invocation line")


def check_pattern(path):
    # Picture n: blue n + x, green n + y, red n, alpha 255.
    width, height, pixels = png_to_rgba.read(path)
    n = pixels[0]
    for y in range(height):
        for x in range(width):
            at = (y * width + x) * 4
            if tuple(pixels[at:at + 4]) != (n, (n + y) & 255, (n + x) & 255, 255):
                raise SystemExit(f"{path}: not the pattern at {x},{y}")


def main():
    start = invoked_at(sys.argv[1])
    for png in sys.argv[2:]:
        check_pattern(png)
    first = min(os.stat(png).st_mtime_ns for png in sys.argv[2:]) / 1e9
    print(round((first - start) * 1000))


if __name__ == "__main__":
    main()
