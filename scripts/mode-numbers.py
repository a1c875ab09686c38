#!/usr/bin/env python3
"""Lists the places in the product code where an operating mode, a sub-mode or the open mode is
compared with a number instead of its name (shell/start_word.h names them all).

Comments and literals are blanked first (the same way scripts/long-functions.py does), then these
are reported for one of the mode variables and for a local variable that copies one (up to the end
of the block that declares it): a comparison with a number literal, either way round; a number in
a `ModeIn` list; a number assigned; a `case` with a number in a `switch` over it. Tests, benches
and fuzz harnesses are left out.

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

MODE = r"(?:OperatingMode|OperatingSubMode|OpenMode)"
OPERATOR = r"(?:==|!=|<=|>=|<|>)"
NUMBER = r"-?\d+\b"
# A local variable that takes a mode's value: "int mode = shell::OperatingMode;".
COPY = re.compile(r"\b(?:int|auto|long|unsigned)\s+(\w+)\s*(?:=|\{)\s*(?:\w+::)*" + MODE + r"\s*[;,}]")


def patterns(name):
    """What a mode (or its copy) named `name` must not meet."""
    var = r"(?<![\w.>])(?:\w+::)*" + name + r"\b"
    return [
        re.compile(var + r"\s*" + OPERATOR + r"\s*" + NUMBER),
        re.compile(r"(?<![\w.])" + NUMBER + r"\s*" + OPERATOR + r"\s*" + var),
        re.compile(r"\bModeIn\s*\(\s*" + var + r"\s*,\s*\{[^}]*(?<![\w])\d"),
        re.compile(var + r"\s*=(?!=)\s*" + NUMBER),
        re.compile(r"\bswitch\s*\(\s*" + var + r"\s*\)\s*\{"),
    ]


def block_end(text, at):
    """The end of the block that holds position `at` (the text's end at file scope)."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth < 0:
                return i
    return len(text)


def numbered_cases(text, body):
    """The positions of the `case N:` labels of the switch body that opens at `body`."""
    depth = 0
    for i in range(body, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return
        elif depth == 1 and text.startswith("case", i):
            m = re.compile(r"case\s+" + NUMBER + r"\s*:").match(text, i)
            if m and not (text[i - 1].isalnum() or text[i - 1] == "_"):
                yield i


def places(text):
    """The positions in the blanked text where a mode meets a number."""
    regions = [(MODE, 0, len(text))]
    regions += [(re.escape(m.group(1)), m.end(), block_end(text, m.end())) for m in COPY.finditer(text)]
    for name, start, end in regions:
        for pattern in patterns(name):
            for m in pattern.finditer(text, start, end):
                if pattern.pattern.startswith(r"\bswitch"):
                    yield from numbered_cases(text, m.end() - 1)
                else:
                    yield m.start()


def findings(root):
    for path in long_functions.source_files(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            text = long_functions.blank_comments_and_literals(f.read())
        lines = text.split("\n")
        for number in sorted({text.count("\n", 0, at) + 1 for at in places(text)}):
            yield os.path.relpath(path, root), number, lines[number - 1].strip()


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
