#!/usr/bin/env python3
"""Lists the places in the product code where an operating mode, a sub-mode or the open mode is
compared with a number instead of its name (shell/start_word.h names them all).

Comments and literals are blanked first (scripts/code_scan.py), then these are reported for one
of the mode variables and for a local variable that copies one (up to the end of the block that
declares it; a copy may be a reference, take a cast of the mode or be a line's second
declarator): a comparison with a number literal (hex and suffixed ones too), either way round and
also through a cast; a number in a `ModeIn` list; a number assigned, also by a compound
assignment; a `case` with a number in a `switch` over it. Tests, benches and fuzz harnesses are
left out.

    scripts/mode-numbers.py [folder...]

Prints "file:line text" for each and exits 1 if any is found.
"""
import re
import sys

import code_scan

MODE = r"(?:OperatingMode|OperatingSubMode|OpenMode)"
OPERATOR = r"(?:==|!=|<=|>=|<|>)"
# An integer literal as C++ writes it: decimal, hex, binary, with digit separators and a suffix.
NUMBER = r"-?(?:0[xX][\da-fA-F']+|0[bB][01']+|\d[\d']*)[uUlLzZ]*\b"
# What turns a value into another type on its way: static_cast<int>(v), int(v), (v) or (int)v.
CALL_CAST = r"(?:(?:static|reinterpret)_cast\s*<[^<>;]*>\s*|\b(?:int|long|short|unsigned|[\w:]*int\d*_t)\s*|(?<![\w\]>)]))\(\s*"
C_CAST = r"\(\s*(?:const\s+)?[\w:]+\s*\)\s*"


def cast(var):
    """A pattern of `var` as it is or through a cast."""
    return r"(?:" + CALL_CAST + var + r"\s*\)|" + C_CAST + var + "|" + var + ")"


CASE = re.compile(r"case\s+" + NUMBER + r"\s*:")
# A local variable that takes a mode's value, also through a cast, as a reference and as the
# second declarator of a line: "int mode = shell::OperatingMode;", "const auto& m{OpenMode};",
# "int n = 0, sub = static_cast<int>(shell::OperatingSubMode);".
COPY = re.compile(r"(?:\b(?:int|auto|long|short|unsigned|signed|char|[\w:]*int\d*_t)\b[\s&*]*|,\s*[&*]*\s*)"
                  r"(\w+)\s*(?:=|\{|\()\s*" + cast(r"(?:\w+::)*" + MODE) + r"\s*[;,})]")


def patterns(name):
    """What a mode (or its copy) named `name` must not meet."""
    var = r"(?<![\w.>])(?:\w+::)*" + name + r"\b"
    mode = r"(?<![\w.>])" + cast(var)
    return [
        re.compile(mode + r"\s*" + OPERATOR + r"\s*" + NUMBER),
        re.compile(r"(?<![\w.])" + NUMBER + r"\s*" + OPERATOR + r"\s*" + mode),
        re.compile(r"\bModeIn\s*\(\s*" + mode + r"\s*,\s*\{[^}]*(?<![\w])\d"),
        re.compile(var + r"\s*(?:[-+*/%&|^]|<<|>>)?=(?!=)\s*" + NUMBER),
        re.compile(r"\bswitch\s*\(\s*" + mode + r"\s*\)\s*\{"),
    ]


def depths(text, at):
    """(position, depth of braces opened since `at`) up to the end of the block that holds `at`."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth < 0:
                return
        yield i, depth


def block_end(text, at):
    """The end of the block that holds position `at` (the text's end at file scope)."""
    return max((i + 1 for i, _ in depths(text, at)), default=at)


def numbered_cases(text, body):
    """The positions of the `case N:` labels of the switch body that opens at `body`."""
    for i, depth in depths(text, body + 1):
        if depth == 0 and text.startswith("case", i) and CASE.match(text, i) \
                and not (text[i - 1].isalnum() or text[i - 1] == "_"):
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
    for path, text in code_scan.sources(root):
        lines = text.split("\n")
        for number in sorted({text.count("\n", 0, at) + 1 for at in places(text)}):
            yield path, number, lines[number - 1].strip()


if __name__ == "__main__":
    sys.exit(code_scan.report(sys.argv, findings, "no mode compared with a number"))
