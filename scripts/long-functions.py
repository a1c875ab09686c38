#!/usr/bin/env python3
"""Lists the functions of the product code that run over a number of lines (130 unless given).

A function is counted from the line of its name to the line of its closing brace. The parser only
counts braces: comments, string and character literals are blanked first, then every brace that
opens at namespace, class or file scope after a parameter list, or after a lambda bound to a name
there, is taken as a function body (a lambda or a local class inside it belongs to it). Tests, benches and fuzz harnesses are left out.

    scripts/long-functions.py [--max N] [folder...]

Prints "file:line lines name" for each and exits 1 if any is found.
"""
import os
import re
import sys

import code_scan

LIMIT = 130
FUNCTION_QUALIFIERS = {"const", "override", "final", "noexcept", "mutable", "volatile", "try"}
SCOPE_WORDS = re.compile(r"\b(namespace|class|struct|union|enum)\b")
# A lambda bound to a name at namespace or class scope, its body the brace after its introducer
# (and parameter list, specifiers, trailing return type): a function of that name.
NAMED_LAMBDA = re.compile(r"(\w+)\s*(?:=|\{)\s*\[[^\]]*\]\s*(?:\([^()]*(?:\([^()]*\)[^()]*)*\))?[\w\s:<>*&,-]*$")


def function_name(head):
    """The name before the outermost parameter list of a declaration head, or None."""
    depth = 0
    for k in range(len(head)):
        if head[k] == "(":
            if depth == 0:
                m = re.search(r"([~\w:<>]+(?:operator\s*[^\s(]+)?)\s*$", head[:k])
                return m.group(1) if m else None
            depth += 1
        elif head[k] == ")":
            depth -= 1
    return None


def long_functions(path, limit):
    code = code_scan.read(path)
    found = []
    stack = []  # per open brace: ("scope" | "function" | "other", start line, name)
    head_start = 0
    line = 1
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c in ";":
            if not stack or stack[-1][0] == "scope":
                head_start = i + 1
        elif c == "{":
            inside_function = any(kind in ("function", "other", "init") for kind, _, _ in stack)
            head = code[head_start:i]
            tail = head.rstrip()
            last_word = re.search(r"(\w+)$", tail)
            brace_init = "(" in head and last_word is not None and \
                last_word.group(1) not in FUNCTION_QUALIFIERS and "->" not in tail[tail.rfind(")"):]
            lambda_name = None if inside_function else NAMED_LAMBDA.search(head)
            if inside_function:
                stack.append(("other", line, None))
            elif lambda_name:
                first = code[:head_start + lambda_name.start(1)].count("\n") + 1
                stack.append(("function", first, lambda_name.group(1)))
            elif brace_init:
                # A member's brace initialiser in a constructor's list: the body is still to come.
                stack.append(("init", line, None))
                continue
            elif SCOPE_WORDS.search(head.split("(")[0]) or "(" not in head or re.search(r"=\s*$", head):
                stack.append(("scope", line, None))
            else:
                name = function_name(head)
                name_at = head.find(name) if name else -1
                first = code[:head_start + max(name_at, 0)].count("\n") + 1
                stack.append(("function", first, name))
            head_start = i + 1
        elif c == "}":
            if stack:
                kind, start, name = stack.pop()
                if kind == "init":
                    continue
                if kind == "function" and line - start + 1 > limit:
                    found.append((start, line - start + 1, name or "?"))
            if not stack or stack[-1][0] == "scope":
                head_start = i + 1
    return found


def main(argv):
    limit = LIMIT
    if "--max" in argv:
        at = argv.index("--max")
        limit = int(argv[at + 1])
        argv = argv[:at] + argv[at + 2:]

    def findings(root):
        for path in code_scan.source_files(root):
            for start, lines, name in long_functions(path, limit):
                yield os.path.relpath(path, root).replace(os.sep, "/"), start, f"{lines} {name}"

    return code_scan.report(argv, findings, f"no function over {limit} lines")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
