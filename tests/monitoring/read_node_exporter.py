# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Quillet developers
"""Reads /metrics of a running node_exporter and checks the certificates' metrics in it.

Usage: read_node_exporter.py URL PID START READ-ERRORS [FILEPATH SUBJECT-CN ISSUER-CN
                             SERIAL-HEX NOT-AFTER EXPIRED]...
Polls URL until node_exporter (process PID) answers, with a generous deadline; exits 3 when the
process ended first (its port may have been taken), 1 with the reasons when a check fails.
The exposition text is parsed by python3-prometheus-client, independently of the writer: each
certificate's series must carry exactly the label values given (escapes undone), its
x509_cert_not_after the given time, its x509_cert_expired 0 or 1. The text itself must show a
quote, a backslash and a newline of a label value escaped as the exposition format wants.
"""
import os
import sys
import time
import urllib.request

from prometheus_client.parser import text_string_to_metric_families

DEADLINE_SECONDS = 60


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def fetch(url, pid):
    deadline = time.monotonic() + DEADLINE_SECONDS
    while True:
        try:
            with urllib.request.urlopen(url, timeout=10) as answer:
                return answer.read().decode("utf-8")
        except OSError as error:
            if not alive(pid):
                sys.exit(3)
            if time.monotonic() > deadline:
                sys.exit(f"FAIL: no answer from {url}: {error}")
            time.sleep(0.1)  # polling for the server to listen


def escaped(value):
    return value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")


def main():
    url, pid, start, read_errors = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    fields = sys.argv[5:]
    expected = [fields[i:i + 6] for i in range(0, len(fields), 6)]
    text = fetch(url, pid)
    samples = {}
    for family in text_string_to_metric_families(text):
        for sample in family.samples:
            samples.setdefault(sample.name, []).append(sample)
    failures = []

    def one(name, **labels):
        found = [s for s in samples.get(name, []) if all(s.labels.get(k) == v
                                                         for k, v in labels.items())]
        if len(found) != 1:
            failures.append(f"{name} {labels}: {len(found)} series")
            return None
        return found[0]

    for filepath, subject, issuer, serial_hex, not_after, expired in expected:
        labels = {"filepath": filepath, "subject_CN": subject, "issuer_CN": issuer,
                  "serial_number": str(int(serial_hex, 16))}
        for name, value in (("x509_cert_not_after", int(not_after)),
                            ("x509_cert_expired", int(expired))):
            sample = one(name, **labels)
            if sample is not None and sample.value != value:
                failures.append(f"{name} of {filepath!r}: {sample.value}, not {value}")
            if sample is not None and set(sample.labels) != set(labels):
                failures.append(f"{name} of {filepath!r}: labels {sorted(sample.labels)}")
        if one("x509_cert_not_before", **labels) is None:
            continue
        for label in ("filepath", "subject_CN"):
            raw = f'{label}="{escaped(labels[label])}"'
            if raw not in text:
                failures.append(f"not in the text as the format escapes it: {raw!r}")
    if len(samples.get("x509_cert_not_after", [])) != len(expected):
        failures.append(f"{len(samples.get('x509_cert_not_after', []))} certificates served, "
                        f"not {len(expected)}")
    errors = one("x509_read_errors")
    if errors is not None and errors.value != float(read_errors):
        failures.append(f"x509_read_errors is {errors.value}, not {read_errors}")
    stamp = one("quillet_check_timestamp_seconds")
    if stamp is not None and not start <= stamp.value <= time.time():
        failures.append(f"quillet_check_timestamp_seconds is {stamp.value}, not after {start}")
    scrape = one("node_textfile_scrape_error")
    if scrape is not None and scrape.value != 0:
        failures.append("node_textfile_scrape_error is not 0: the file was not read")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    if failures:
        print(text, file=sys.stderr)
        sys.exit(1)


main()
