#!/usr/bin/env python3
"""Prints the CPU that was least busy over the next second (the highest-numbered of equals),
from /proc/stat, restricted to the CPUs this process may run on. On a machine that others
share, the benchmark pins itself there."""
import os
import time


def sample():
    busy = {}
    for line in open("/proc/stat"):
        name = line.split()[0]
        if name.startswith("cpu") and name != "cpu":
            values = [int(v) for v in line.split()[1:]]
            idle = values[3] + values[4]  # idle and waiting for I/O
            busy[int(name[3:])] = (sum(values) - idle, sum(values))
    return busy


def main():
    allowed = os.sched_getaffinity(0)
    before = sample()
    time.sleep(1)
    after = sample()
    share = {}
    for cpu in allowed:
        if cpu in before and cpu in after:
            total = after[cpu][1] - before[cpu][1]
            share[cpu] = (after[cpu][0] - before[cpu][0]) / total if total else 0.0
    print(min(sorted(share, reverse=True), key=lambda c: share[c]))


if __name__ == "__main__":
    main()
