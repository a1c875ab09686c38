#!/usr/bin/env python3
"""Lists what the product code declares outside its folder's namespace: `opening/` in `opening`,
`opening/ui/` in `opening::ui`, `base/` in `kv` (a namespace inside it, anonymous or named, is
inside too).

Comments and literals are blanked first (the same way scripts/long-functions.py does), then each
declaration at namespace scope is checked. Allowed elsewhere: forward declarations (`class X;`,
in another folder's namespace or at file scope), `using` and `extern` lines at file scope, and
the few names every folder shares at file scope: `main`, the document class `CKolvan32Doc` and
the image record of document/image_record.h. What an anonymous namespace holds no other file
sees, so it may stand anywhere. Tests, benches and fuzz harnesses are left out.

    scripts/namespaces.py [root...]

Prints "file:line text (in namespace)" for each and exits 1 if any is found.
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
            if m or re.fullmatch(r'\s*extern\s*""\s*', head):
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
        for path in long_functions.source_files(os.path.join(root, top)):
            relpath = os.path.relpath(path, root).replace(os.sep, "/")
            own = own_namespace(relpath)
            with open(path, encoding="utf-8", errors="replace") as f:
                code = long_functions.blank_comments_and_literals(f.read())
            for namespace, text, line in declarations(code):
                text = " ".join(text.split())
                if namespace is None or namespace == own or namespace.startswith(own + "::") or FORWARD.fullmatch(text):
                    continue
                if not namespace and (FILE_SCOPE.match(text) or SHARED.search(text) or relpath in SHARED_FILES):
                    continue
                yield relpath, line, text[:80], namespace or "file scope"


def main(argv):
    roots = argv[1:] or [os.path.dirname(HERE)]
    found = [f for root in roots for f in findings(root)]
    for path, line, text, namespace in found:
        print(f"{path}:{line} {text} (in {namespace})")
    if not found:
        print("every file in its folder's namespace")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
