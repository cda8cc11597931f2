# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
"""Reads monitoring-plugin output as the Monitoring Plugins Development Guidelines define it.

Usage: plugin_output.py EXIT-STATUS < OUTPUT
Prints one JSON object: "status" (the word of the first line), "summary", "perfdata" (each label
with value, uom, warn, crit, min and max, "" where absent) and "long" (the lines after the first).
The first line must be "SERVICE STATUS - TEXT" and optionally " | " and performance data:
blank-separated 'label'=value[UOM];[warn];[crit];[min];[max], the label quoted when it holds a
blank, the value a number or "U", warn and crit ranges ([@][start:][end], "~" for minus
infinity). The word must be the one of the exit status (0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN),
and no later line may hold a "|". Exits 1 with the reason when the output does not follow this.
"""
import json
import re
import sys

WORDS = {0: "OK", 1: "WARNING", 2: "CRITICAL", 3: "UNKNOWN"}
NUMBER = r"-?[0-9]+(?:\.[0-9]+)?"
RANGE = rf"@?(?:(?:~|{NUMBER}):)?(?:{NUMBER})?"
DATUM = re.compile(rf"^('[^'=]+'|[^' =]+)=({NUMBER}|U)(s|ms|us|%|B|KB|MB|TB|c)?"
                   rf"(?:;({RANGE})?(?:;({RANGE})?(?:;({NUMBER})?(?:;({NUMBER})?)?)?)?)?$")
FIRST = re.compile(r"^(\S+) (OK|WARNING|CRITICAL|UNKNOWN) - (.*?\S)(?: \| (.*))?$")


def main() -> None:
    status = int(sys.argv[1])
    lines = sys.stdin.read().split("\n")
    if not lines or lines[-1] != "":
        sys.exit("FAIL: the output does not end with a line end")
    lines.pop()
    if not lines:
        sys.exit("FAIL: no first line")
    first = FIRST.match(lines[0])
    if first is None:
        sys.exit(f"FAIL: first line {lines[0]!r}")
    if first.group(2) != WORDS.get(status):
        sys.exit(f"FAIL: {first.group(2)} with exit status {status}")
    perfdata = {}
    for item in (first.group(4) or "").split():
        datum = DATUM.match(item)
        if datum is None:
            sys.exit(f"FAIL: performance datum {item!r}")
        label, value, uom, warn, crit, low, high = (group or "" for group in datum.groups())
        perfdata[label.strip("'")] = {"value": value, "uom": uom, "warn": warn, "crit": crit,
                                      "min": low, "max": high}
    if any("|" in line for line in lines[1:]):
        sys.exit("FAIL: a long output line holds a '|'")
    print(json.dumps({"service": first.group(1), "status": first.group(2),
                      "summary": first.group(3), "perfdata": perfdata, "long": lines[1:]}))


main()
