#!/usr/bin/env python3
"""Whether two build trees compile the program's code alike: same build type, same compile
command for every unit of the program (the trees' own paths aside). `make bench` holds the
bench tree against the tree of `make run` with it."""
import json
import re
import sys
from pathlib import Path


def cache_value(tree, key):
    for line in (tree / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(key + ":"):
            return line.split("=", 1)[1]
    return ""


def commands(tree):
    """The compile command of each unit, by its file relative to the tree or the sources."""
    entries = json.loads((tree / "compile_commands.json").read_text())
    source = cache_value(tree, "CMAKE_HOME_DIRECTORY")
    out = {}
    for e in entries:
        name = e["file"]
        if "/bench/" in name.replace(str(tree), "") or "/_deps/" in name:
            continue
        cmd = e.get("command") or " ".join(e["arguments"])
        cmd = cmd.replace(str(tree), "<tree>")
        cmd = re.sub(r"-o \S+", "", cmd)
        key = name.replace(str(tree), "<tree>").replace(source, "<source>")
        out[key] = " ".join(cmd.split())
    return out


def main():
    run, bench = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    kind = cache_value(bench, "CMAKE_BUILD_TYPE")
    kind_run = cache_value(run, "CMAKE_BUILD_TYPE")
    ours, theirs = commands(run), commands(bench)
    shared = sorted(set(ours) & set(theirs))
    differ = [k for k in shared if ours[k] != theirs[k]]
    missing = sorted(set(ours) - set(theirs))
    sample = theirs.get(shared[0], "") if shared else ""
    flags = " ".join(f for f in sample.split() if re.match(r"-(O|g|f(?!debug-prefix)|m|DNDEBUG)", f))
    same = kind == kind_run and shared and not differ and not missing
    print(f"build measured: {kind}, compiled with {flags}; the program `make run` builds: {kind_run}, "
          f"{len(shared)} units compared, {len(differ)} compiled otherwise, {len(missing)} missing "
          f"(same build: {'met' if same else 'NOT MET'})")
    for k in (differ + missing)[:5]:
        print(f"  {k}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except (OSError, ValueError, KeyError) as e:
        # A tree that cannot be compared is not the same build.
        print(f"build measured: not compared ({e}) (same build: NOT MET)")
        sys.exit(0)
