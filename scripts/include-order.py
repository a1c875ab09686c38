#!/usr/bin/env python3
"""Lists the product files whose #include lines are out of the order .clang-format keeps: a source
file's own header first, then each run of adjacent #include lines sorted by name (as written,
case-sensitive, so quoted names before angled ones). A blank line or any other line ends a run;
the runs themselves stay as written. Tests, benches and fuzz harnesses are left out.

    scripts/include-order.py [folder...]

Prints "file:line text" for the first line out of order in each run and exits 1 if any is found.
"""
import importlib.machinery
import os
import re
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
# The sibling script's walk over the product sources, loaded by path (its name is no module name).
_loader = importlib.machinery.SourceFileLoader("long_functions", os.path.join(HERE, "long-functions.py"))
long_functions = types.ModuleType(_loader.name)
_loader.exec_module(long_functions)

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"][^>"]+[>"])')


def own_header(path, root):
    """The quoted name of a source file's own header ("imaging/image.h" for imaging/image.cpp)."""
    stem, suffix = os.path.splitext(os.path.relpath(path, root))
    return '"' + stem.replace(os.sep, "/") + '.h"' if suffix in (".cpp", ".cc") else None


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
    for path in long_functions.source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        header = own_header(path, root)
        first = True
        for run in runs(lines):
            ordered = sorted(run, key=lambda entry: (entry[1] != header, entry[1]))
            own = [e for e in run if e[1] == header]
            if own and (not first or run[0] != own[0]):
                yield os.path.relpath(path, root), own[0][0], f"#include {header} (own header, not first)"
            elif ordered != run:
                wrong = next(a for a, b in zip(run, ordered) if a != b)
                yield os.path.relpath(path, root), wrong[0], f"#include {wrong[1]} (run not sorted)"
            first = False


def main(argv):
    roots = argv[1:] or [os.path.dirname(HERE)]
    found = [f for root in roots for f in findings(root)]
    for path, number, text in found:
        print(f"{path}:{number} {text}")
    if not found:
        print("every run of #include lines in order")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
