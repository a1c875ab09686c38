#!/usr/bin/env python3
"""Lists the places in the product code where a command id (WM_COMMAND) is written as a number
instead of its name in shell/command_ids.h.

A number is an integer literal as C++ writes it (32790, 32790u, 33107UL, 0x8016, 32'790). It
counts as a command id when it lies in the range of the menu commands (32769 to 39999;
32768 is the offset of signed pixels) or is the value of a name in shell/command_ids.h or of the
framework's ID_ names in platform/ui/application.h. Numbers up to 10000 are left out: the few
ids there are also counts, years, times and the ids of other resources; so are the operands of a
bit operation (a mask such as a tag's group 0xFF00). Comments and literals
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
# An integer literal in any base, with digit separators and a suffix; not part of a name, a float
# literal, nor a version number.
NUMBER = re.compile(r"(?<![\w.'])(0[xX][\da-fA-F']+|0[bB][01']+|\d[\d']*)(?:[uU](?:ll?|LL?|[zZ])?|(?:ll?|LL?|[zZ])[uU]?)?(?![\w.'])")


# A number a bit operation takes is a mask or a shift (a tag's group 0xFF00), not an id.
BIT_OPERAND = re.compile(r"(?:(?<![&|])[&|^~]|<<|>>)\s*$")
BIT_OPERATOR = re.compile(r"\s*(?:[&|^](?![&|=])|<<|>>)")


def value(literal):
    """The value of an integer literal as NUMBER matches it (without its suffix)."""
    digits = literal.replace("'", "")
    if digits[:2] in ("0x", "0X", "0b", "0B"):
        return int(digits, 0)
    if len(digits) > 1 and digits[0] == "0" and digits.isdigit() and "8" not in digits and "9" not in digits:
        return int(digits, 8)
    return int(digits)


def declared(root, path, pattern):
    """The values of the names a header declares, {} when the tree has no such header."""
    try:
        text = code_scan.read(os.path.join(root, path))
    except FileNotFoundError:
        return set()
    return {value(m.group(1)) for m in re.finditer(pattern + r"\s*=\s*" + NUMBER.pattern, text)}


def command_values(root):
    values = declared(root, NAMES, r"\bk\w+") | declared(root, FRAMEWORK_NAMES, r"\bID_\w+")
    return {v for v in values if v >= LOWEST}


def findings(root):
    values = command_values(root)
    for path, text in code_scan.sources(root):
        if path == NAMES or path.split("/")[0] in BELOW_SHELL:
            continue
        for number, line in enumerate(text.split("\n"), 1):
            if any(is_command(m, line, values) for m in NUMBER.finditer(line)):
                yield path, number, line.strip()


def is_command(m, line, values):
    """Whether the number `m` found in `line` is a command id."""
    n = value(m.group(1))
    if n not in MENU_RANGE and n not in values:
        return False
    return not (BIT_OPERAND.search(line, 0, m.start()) or BIT_OPERATOR.match(line, m.end()))


if __name__ == "__main__":
    sys.exit(code_scan.report(sys.argv, findings, "no command id written as a number"))
