#!/usr/bin/env python3
"""Lists the places in the product code where a command id (WM_COMMAND) is written as a number
instead of its name in shell/command_ids.h.

A number counts as a command id when it lies in the range of the menu commands (32769 to 39999;
32768 is the offset of signed pixels) or is the value of a name in shell/command_ids.h or of the
framework's ID_ names in platform/ui/application.h. Numbers up to 10000 are left out: the few
ids there are also counts, years, times and the ids of other resources. Comments and literals
are blanked first (scripts/code_scan.py). shell/command_ids.h itself, the floors below shell/
(base/, platform/, imaging/, which cannot include it), tests, benches and fuzz harnesses are left
out; resource files keep their numbers.

    scripts/command-numbers.py [folder...]

Prints "file:line text" for each and exits 1 if any is found.
"""
import os
import re
import sys

import code_scan

NAMES = "shell/command_ids.h"
FRAMEWORK_NAMES = "platform/ui/application.h"
BELOW_SHELL = ("base", "platform", "imaging")
MENU_RANGE = range(32769, 40000)
LOWEST = 10001
# A decimal literal, not part of a name, a hex or float literal, nor a version number.
NUMBER = re.compile(r"(?<![\w.'])\d+(?![\w.'])")


def declared(root, path, pattern):
    """The values of the names a header declares, {} when the tree has no such header."""
    try:
        text = code_scan.read(os.path.join(root, path))
    except FileNotFoundError:
        return set()
    return {int(m.group(1)) for m in re.finditer(pattern + r"\s*=\s*(\d+)\b", text)}


def command_values(root):
    values = declared(root, NAMES, r"\bk\w+") | declared(root, FRAMEWORK_NAMES, r"\bID_\w+")
    return {v for v in values if v >= LOWEST}


def findings(root):
    values = command_values(root)
    for path, text in code_scan.sources(root):
        if path == NAMES or path.split("/")[0] in BELOW_SHELL:
            continue
        for number, line in enumerate(text.split("\n"), 1):
            if any(int(m.group()) in MENU_RANGE or int(m.group()) in values for m in NUMBER.finditer(line)):
                yield path, number, line.strip()


if __name__ == "__main__":
    sys.exit(code_scan.report(sys.argv, findings, "no command id written as a number"))
