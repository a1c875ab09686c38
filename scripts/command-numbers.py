#!/usr/bin/env python3
"""Lists the places in the product code where a command id (WM_COMMAND) is written as a number
instead of its name in shell/command_ids.h.

A number counts as a command id when it lies in the range of the menu commands (32769 to 39999;
32768 is the offset of signed pixels) or is the value of a name in shell/command_ids.h or of the
framework's ID_ names in platform/ui/application.h. Numbers up to 10000 are left out: the few
ids there are also counts, years, times and the ids of other resources. Comments and literals
are blanked first (the same way scripts/long-functions.py does). shell/command_ids.h itself, the
floors below shell/ (base/, platform/, imaging/, which cannot include it), tests, benches and
fuzz harnesses are left out; resource files keep their numbers.

    scripts/command-numbers.py [folder...]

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

NAMES = os.path.join("shell", "command_ids.h")
FRAMEWORK_NAMES = os.path.join("platform", "ui", "application.h")
BELOW_SHELL = ("base", "platform", "imaging")
MENU_RANGE = range(32769, 40000)
LOWEST = 10001
# A decimal literal, not part of a name, a hex or float literal, nor a version number.
NUMBER = re.compile(r"(?<![\w.'])\d+(?![\w.'])")


def declared(root, path, pattern):
    """The values of the names a header declares, {} when the tree has no such header."""
    try:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = long_functions.blank_comments_and_literals(f.read())
    except FileNotFoundError:
        return set()
    return {int(m.group(1)) for m in re.finditer(pattern + r"\s*=\s*(\d+)\b", text)}


def command_values(root):
    values = declared(root, NAMES, r"\bk\w+") | declared(root, FRAMEWORK_NAMES, r"\bID_\w+")
    return {v for v in values if v >= LOWEST}


def checked(root, path):
    rel = os.path.relpath(path, root)
    return rel != NAMES and rel.split(os.sep)[0] not in BELOW_SHELL


def findings(root):
    values = command_values(root)
    for path in long_functions.source_files(root):
        if not checked(root, path):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = long_functions.blank_comments_and_literals(f.read()).split("\n")
        for number, line in enumerate(lines, 1):
            if any(int(m.group()) in MENU_RANGE or int(m.group()) in values for m in NUMBER.finditer(line)):
                yield os.path.relpath(path, root), number, line.strip()


def main(argv):
    roots = argv[1:] or [os.path.dirname(HERE)]
    found = [f for root in roots for f in findings(root)]
    for path, number, line in found:
        print(f"{path}:{number} {line}")
    if not found:
        print("no command id written as a number")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
