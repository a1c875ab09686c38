#!/usr/bin/env python3
"""Lists the places in the product code where an operating mode, a sub-mode or the open mode is
compared with a number instead of its name (shell/start_word.h names them all).

Comments and literals are blanked first (the same way scripts/long-functions.py does), then a
comparison of one of the mode variables with a number literal, either way round, and a number in
a `ModeIn` list are reported. Tests, benches and fuzz harnesses are left out.

    scripts/mode-numbers.py [folder...]

Prints "file:line text" for each and exits 1 if any is found.
"""
import importlib.machinery
import os
import re
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
# The sibling script's walk and blanking, loaded by path (its name is no module name).
_loader = importlib.machinery.SourceFileLoader("long_functions", os.path.join(HERE, "long-functions.py"))
long_functions = types.ModuleType(_loader.name)
_loader.exec_module(long_functions)

MODE = r"\b(?:OperatingMode|OperatingSubMode|OpenMode)\b"
OPERATOR = r"(?:==|!=|<=|>=|<|>)"
NUMBER = r"-?\d+\b"
PATTERNS = [
    re.compile(MODE + r"\s*" + OPERATOR + r"\s*" + NUMBER),
    re.compile(r"(?<![\w.])" + NUMBER + r"\s*" + OPERATOR + r"\s*(?:\w+::)*" + MODE),
    re.compile(r"\bModeIn\s*\(\s*(?:\w+::)*" + MODE + r"\s*,\s*\{[^}]*(?<![\w])\d"),
]


def findings(root):
    for path in long_functions.source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = long_functions.blank_comments_and_literals(f.read())
        for number, line in enumerate(text.split("\n"), 1):
            if any(p.search(line) for p in PATTERNS):
                yield os.path.relpath(path, root), number, line.strip()


def main(argv):
    roots = argv[1:] or [os.path.dirname(HERE)]
    found = [f for root in roots for f in findings(root)]
    for path, number, line in found:
        print(f"{path}:{number} {line}")
    if not found:
        print("no mode compared with a number")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
