#!/usr/bin/env python3
"""Lists what the product code declares outside its folder's namespace: `opening/` in `opening`,
`opening/ui/` in `opening::ui`, `base/` in `kv` (a namespace inside it, anonymous or named, is
inside too).

Comments and literals are blanked first (scripts/code_scan.py), then each declaration at
namespace scope is checked. Allowed elsewhere: forward declarations (`class X;`, in another
folder's namespace or at file scope), `using` and `extern` declarations at file scope (what an
`extern "C"` block or definition holds is checked as any other code), and the few names
every folder shares at file scope: `main`, the document class `CKolvan32Doc` and the image record
of document/image_record.h. What an anonymous namespace holds no other file sees, so it may stand
anywhere. Tests, benches and fuzz harnesses are left out.

    scripts/namespaces.py [root...]

Prints "file:line text (in namespace)" for each and exits 1 if any is found.
"""
import os
import re
import sys

import code_scan

# The folders whose files hold product code, and the namespace of each where it is not the name.
FOLDER_NAMESPACE = {"base": "kv"}
NOT_PRODUCT = {"bench", "fuzz", "outside", "workflows", "cmake", "resources", "scripts"}
FORWARD = re.compile(r"(?:template\s*<[^;{]*>\s*)?(?:class|struct|union|enum(?:\s+class)?)\s+[\w:]+"
                     r"(?:\s*:\s*[\w:]+)?\s*;|typedef\s+struct\s+\w+\s+\w+\s*;")
FILE_SCOPE = re.compile(r"(?:using|extern)\b")
SHARED = re.compile(r"(?:\bint\s+main\s*\(|\bCKolvan32Doc::|\bclass\s+CKolvan32Doc\b)")
SHARED_FILES = {"document/image_record.h"}


def own_namespace(relpath):
    parts = relpath.split("/")
    name = FOLDER_NAMESPACE.get(parts[0], parts[0])
    return name + "::ui" if len(parts) > 2 and parts[1] == "ui" else name


def declarations(code):
    """(namespace, text, line) for each declaration at namespace scope; the namespace is None
    inside an anonymous one, whose names no other file sees."""
    names = []  # the namespaces open: their names, None for an anonymous one
    depth = 0   # braces open inside a declaration
    start = 0
    for i, c in enumerate(code):
        if c == "{" and depth == 0:
            head = code[start:i]
            m = re.fullmatch(r"\s*(?:inline\s+)?namespace\s*([\w:]*)\s*", head)
            if m or re.fullmatch(r'\s*extern\s*"\s*"\s*', head):
                names.append(m.group(1) or None if m else "")
                start = i + 1
                continue
            yield scope(names), head, line_of(code, start, head)
            depth = 1
        elif c == "{":
            depth += 1
        elif c == "}":
            if depth:
                depth -= 1
            elif names:
                names.pop()
            if depth == 0:
                start = i + 1
        elif c == ";" and depth == 0:
            text = code[start:i + 1]
            if text.strip() != ";":
                yield scope(names), text, line_of(code, start, text)
            start = i + 1


def scope(names):
    return None if None in names else "::".join(n for n in names if n)


def line_of(code, start, text):
    return code.count("\n", 0, start + len(text) - len(text.lstrip())) + 1


def findings(root):
    for top in sorted(os.listdir(root)):
        if top in NOT_PRODUCT or top.startswith((".", "build")) or not os.path.isdir(os.path.join(root, top)):
            continue
        for path, code in code_scan.sources(os.path.join(root, top)):
            relpath = top + "/" + path
            own = own_namespace(relpath)
            for namespace, text, line in declarations(code):
                text = " ".join(text.split())
                if namespace is None or namespace == own or namespace.startswith(own + "::") or FORWARD.fullmatch(text):
                    continue
                if not namespace and (FILE_SCOPE.match(text) and text.endswith(";") or SHARED.search(text) or relpath in SHARED_FILES):
                    continue
                yield relpath, line, f"{text[:80]} (in {namespace or 'file scope'})"


if __name__ == "__main__":
    sys.exit(code_scan.report(sys.argv, findings, "every file in its folder's namespace"))
