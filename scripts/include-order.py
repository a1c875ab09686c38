#!/usr/bin/env python3
"""Lists the product files whose #include lines are out of the order .clang-format keeps: a source
file's own header first, then each run of adjacent #include lines sorted by name (as written,
case-sensitive, so quoted names before angled ones). A blank line or any other line ends a run;
the runs themselves stay as written. Tests, benches and fuzz harnesses are left out.

    scripts/include-order.py [folder...]

Prints "file:line text" for the first line out of order in each run and exits 1 if any is found.
"""
import os
import re
import sys

import code_scan

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"][^>"]+[>"])')


def own_header(path):
    """The quoted name of a source file's own header ("imaging/image.h" for imaging/image.cpp)."""
    stem, suffix = os.path.splitext(path)
    return '"' + stem + '.h"' if suffix in (".cpp", ".cc") else None


def runs(lines):
    """The runs of adjacent #include lines: lists of (line number, quoted or angled name)."""
    run = []
    for number, line in enumerate(lines, 1):
        m = INCLUDE.match(line)
        if m:
            run.append((number, m.group(1)))
            continue
        if run:
            yield run
        run = []
    if run:
        yield run


def findings(root):
    for path, text in code_scan.sources(root, blank=False):
        header = own_header(path)
        first = True
        for run in runs(text.split("\n")):
            ordered = sorted(run, key=lambda entry: (entry[1] != header, entry[1]))
            own = [e for e in run if e[1] == header]
            if own and (not first or run[0] != own[0]):
                yield path, own[0][0], f"#include {header} (own header, not first)"
            elif ordered != run:
                wrong = next(a for a, b in zip(run, ordered) if a != b)
                yield path, wrong[0], f"#include {wrong[1]} (run not sorted)"
            first = False


if __name__ == "__main__":
    sys.exit(code_scan.report(sys.argv, findings, "every run of #include lines in order"))
