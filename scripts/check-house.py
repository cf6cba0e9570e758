#!/usr/bin/env python3
"""Checks the shape of the house, and fails on the first rule broken:

- includes point down: a file of a folder includes only its own folder and the folders below it,
  in the order of the top CMakeLists.txt's library list (its `foreach(dir ...)`);
- one folder, one CMake target: a CMakeLists.txt that makes more than one names why in a comment
  line "# Two targets: <reason>" (or Three, Four);
- no product function longer than 100 lines (measured by universal-ctags from its first line to
  its closing brace; lambdas count with the function they are written in).

Left out: tests/, bench/ and fuzz/ (not in the library list) and, for the target and length
rules, tools/ (each tool is its library and its program). KNOWN lists what is still to mend; an
entry that no longer occurs is an error too, so the list only shrinks.
"""
import re
import shutil
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
MAX_FUNCTION_LINES = 100

# Known breaks still to mend; none today. An entry names the break as the check prints it.
KNOWN = set()


def tracked(*patterns):
    out = subprocess.run(["git", "ls-files", *patterns], cwd=ROOT, check=True,
                         capture_output=True, text=True).stdout
    return [p for p in out.splitlines() if (ROOT / p).exists()]


def layer_order():
    text = (ROOT / "CMakeLists.txt").read_text()
    m = re.search(r"foreach\(dir ([^)]*)\)", text)
    if not m:
        sys.exit("check-house: no foreach(dir ...) library list in CMakeLists.txt")
    return m.group(1).split()


def include_breaks(order):
    rank = {d: i for i, d in enumerate(order)}
    include = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_-]+)/', re.M)
    for path in tracked(*[f"{d}/*.cpp" for d in order], *[f"{d}/*.h" for d in order]):
        own = path.split("/", 1)[0]
        for folder in sorted(set(include.findall((ROOT / path).read_text(errors="replace")))):
            if folder in rank and rank[folder] > rank[own]:
                yield f"include: {own}/ includes {folder}/, a higher folder ({path})"


def target_breaks(order):
    target = re.compile(r"^\s*add_(library|executable)\(\s*([A-Za-z0-9_.-]+)", re.M)
    reason = re.compile(r"^#\s*(Two|Three|Four) targets: \S", re.M)
    for path in tracked(*[f"{d}/CMakeLists.txt" for d in order if d != "tools"],
                        *[f"{d}/**/CMakeLists.txt" for d in order if d != "tools"]):
        text = (ROOT / path).read_text()
        names = [m.group(2) for m in target.finditer(text)]
        if len(names) > 1 and not reason.search(text):
            folder = path.rsplit("/", 1)[0]
            yield f"targets: {folder}/ makes {', '.join(names)} without a stated reason"


def ctags():
    for name in ("ctags-universal", "universal-ctags", "ctags"):
        if shutil.which(name):
            return name
    sys.exit("check-house: universal-ctags is missing (scripts/setup.sh installs it)")


def function_breaks(order):
    files = tracked(*[f"{d}/*.cpp" for d in order if d != "tools"],
                    *[f"{d}/*.h" for d in order if d != "tools"])
    out = subprocess.run([ctags(), "--language-force=C++", "--c++-kinds=f", "--fields=+ne",
                          "-o", "-", *files], cwd=ROOT, check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        fields = line.split("\t")
        name, path = fields[0], fields[1]
        if name.startswith("__anon"):
            continue
        extra = dict(f.split(":", 1) for f in fields[3:] if ":" in f)
        if "line" in extra and "end" in extra:
            length = int(extra["end"]) - int(extra["line"]) + 1
            if length > MAX_FUNCTION_LINES:
                yield f"function: {path} {name} is {length} lines"


def main():
    order = layer_order()
    found = [*include_breaks(order), *target_breaks(order), *function_breaks(order)]
    # Lengths change with every edit; a known long function is matched by file and name.
    key = lambda b: re.sub(r" is \d+ lines$", "", b)
    errors = [b for b in found if key(b) not in KNOWN]
    stale = KNOWN - {key(b) for b in found}
    for b in errors:
        print(b, file=sys.stderr)
    for k in sorted(stale):
        print(f"mended, take it off KNOWN in scripts/check-house.py: {k}", file=sys.stderr)
    if errors or stale:
        sys.exit(1)
    print(f"check-house: {len(order)} folders, includes down, one target each, "
          f"functions within {MAX_FUNCTION_LINES} lines ({len(KNOWN)} known exceptions)")


if __name__ == "__main__":
    main()
