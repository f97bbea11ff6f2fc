#!/usr/bin/env python3
"""The Python poll loop a user would write instead of the programs: the same job
(sum received and sent packets of every non-loopback interface, or find pgpgin and
pgpgout), sampled N times back to back. Prints the CPU seconds (user + system)
the N samples took, start-up excluded."""
import resource
import sys


def net_dev(f):
    f.seek(0)
    received = sent = 0
    for line in f.read().splitlines()[2:]:
        name, _, counters = line.partition(":")
        if name.strip() == "lo":
            continue
        fields = counters.split()
        received += int(fields[1])
        sent += int(fields[9])
    return received, sent


def vmstat(f):
    f.seek(0)
    pgpgin = pgpgout = None
    for line in f:
        name, _, value = line.partition(" ")
        if name == "pgpgin":
            pgpgin = int(value)
        elif name == "pgpgout":
            pgpgout = int(value)
        if pgpgin is not None and pgpgout is not None:
            break
    return pgpgin, pgpgout


def main():
    kind, samples = sys.argv[1], int(sys.argv[2])
    path, sample = {"net_dev": ("/proc/net/dev", net_dev), "vmstat": ("/proc/vmstat", vmstat)}[kind]
    with open(path) as f:
        previous = sample(f)
        changes = 0
        usage = resource.getrusage(resource.RUSAGE_SELF)
        start = usage.ru_utime + usage.ru_stime
        for _ in range(samples):
            now = sample(f)
            changes += now != previous
            previous = now
        usage = resource.getrusage(resource.RUSAGE_SELF)
        print(usage.ru_utime + usage.ru_stime - start)


main()
