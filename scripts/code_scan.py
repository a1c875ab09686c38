"""What the code checks of scripts/ share: the walk over the product sources, the blanking of
comments and literals, and the report of what a check found."""
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIP_DIRS = {"tests", "bench", "fuzz", "build", "testsupport", ".git", "Testing", "demo-root"}
SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")


def blank_comments_and_literals(text):
    """Replaces comments and literals by spaces, keeping line breaks so line numbers hold."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            j = n if end < 0 else end + len(delim) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        elif c in "\"'":
            # A digit separator (1'000, 0x80'16) is no literal: the number keeps it.
            if c == "'" and i + 1 < n and text[i + 1].isalnum() and in_number(text, i):
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + " " * max(0, j - i - 2) + (c if j - i >= 2 else ""))
            i = j
        elif c == "#" and (i == 0 or text[i - 1] == "\n" or text[:i].rsplit("\n", 1)[-1].strip() == ""):
            # Preprocessor lines (with their continuations) hold no braces of the code.
            j = i
            while True:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                    break
                if text[k - 1] != "\\":
                    break
                j = k + 1
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
        else:
            out.append(c)
            i += 1
    return "".join(out)


def in_number(text, at):
    """Whether position `at` stands inside a number literal (the token before it starts with a digit)."""
    start = at
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "_'"):
        start -= 1
    return start < at and text[start].isdigit()


def source_files(root):
    """The product sources under a folder, in a stable order."""
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def read(path, blank=True):
    """A file's text, its comments and literals blanked unless `blank` is false."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    return blank_comments_and_literals(text) if blank else text


def sources(root, blank=True):
    """(path relative to `root` with "/", text) for each product source under `root`."""
    for path in source_files(root):
        yield os.path.relpath(path, root).replace(os.sep, "/"), read(path, blank)


def report(argv, findings, none_found):
    """Prints "file:line text" for each finding of `findings(root)` over the folders named in
    `argv` (the whole tree when none), or `none_found` when there are none; the exit code."""
    roots = argv[1:] or [ROOT]
    found = [f for root in roots for f in findings(root)]
    for path, number, text in found:
        print(f"{path}:{number} {text}")
    if not found:
        print(none_found)
    return 1 if found else 0
