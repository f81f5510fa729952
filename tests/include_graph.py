#!/usr/bin/env python3
"""The include graph of the tree's own files, checked for loops and for
arrows that run up the layers.

Every `#include "NAME"` of a .cpp or .h file is an arrow to the file of the
tree that NAME names: the one beside the includer, else the one file of that
name anywhere in the tree (the targets add every folder they need to the
include path, so names are unique). A name the tree has no file for (a
generated header, a system one in quotes) is no arrow.

Checked, each on its own graph:
  - units: a header with its sources (X.h, X.cpp, X_linux.cpp, X.dfm.cpp in
    one folder) are one unit, so two .cpp files that include each other's
    header are a loop even though no header includes the other;
  - folders: the folder of each file, so two folders may not lean on each
    other through different files;
  - layers: core/ and icon/ include only themselves; platform/ includes core/;
    tools/ platform/ and core/; ui/ the tools and below; app/ everything
    below it. The other folders (tests, bench, fuzz, probe) stand on top:
    no layer includes them.

Prints what it found and exits 1 on a loop or an upward arrow, else prints
one line of counts. Run from anywhere inside the repository, or with the
path of a tree to check (every .cpp and .h below it, build* folders left out).
"""

import os
import re
import subprocess
import sys
from collections import defaultdict

LAYERS = {"core": 0, "icon": 0, "platform": 1, "tools": 2, "ui": 3, "app": 4}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def walked_files(top):
    found = []
    for folder, subfolders, names in os.walk(top):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith(("build", ".")) or folder != top)
        found += [os.path.relpath(os.path.join(folder, n), top) for n in names
                  if n.endswith((".cpp", ".h"))]
    return sorted(found)


def tree_files(top):
    listed = subprocess.run(
        ["git", "-C", top, "ls-files", "-co", "--exclude-standard", "--", "*.cpp", "*.h"],
        check=True, capture_output=True, text=True).stdout.split("\n")
    return sorted(f for f in listed if f and not f.startswith("build") and
                  os.path.isfile(os.path.join(top, f)))


def unit_of(path):
    folder, name = os.path.split(path)
    stem = name.split(".", 1)[0]
    if stem.endswith("_linux"):
        stem = stem[: -len("_linux")]
    return f"{folder}/{stem}"


def folder_of(path):
    return os.path.dirname(path) or "."


def layer_of(path):
    return LAYERS.get(path.split("/", 1)[0])


def arrows(top, files):
    """(includer, included, line number) for every include of a tree file."""
    by_name = defaultdict(list)
    for f in files:
        by_name[os.path.basename(f)].append(f)
    known = set(files)
    found, ambiguous = [], []
    for f in files:
        with open(os.path.join(top, f), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                beside = os.path.normpath(os.path.join(os.path.dirname(f), name))
                named = by_name[os.path.basename(name)]
                if beside in known:
                    found.append((f, beside, number))
                elif len(named) == 1 and "/" not in name:
                    found.append((f, named[0], number))
                elif len(named) > 1:
                    ambiguous.append(f"{f}:{number}: \"{name}\" names " + ", ".join(named))
    return found, ambiguous


def loops(nodes, edges):
    """The strongly connected parts of more than one node (Tarjan's walk,
    without recursion)."""
    index, low, on_stack, stack, parts = {}, {}, set(), [], []
    counter = 0
    for root in sorted(nodes):
        if root in index:
            continue
        work = [(root, iter(sorted(edges[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter
                    counter += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(edges[successor]))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                part = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    part.append(member)
                    if member == node:
                        break
                if len(part) > 1:
                    parts.append(sorted(part))
    return parts


def check_loops(what, key, found):
    nodes, edges, why = set(), defaultdict(set), defaultdict(list)
    for includer, included, number in found:
        a, b = key(includer), key(included)
        nodes.update((a, b))
        if a != b:
            edges[a].add(b)
            why[(a, b)].append(f"{includer}:{number} includes {included}")
    problems = []
    for part in loops(nodes, edges):
        members = set(part)
        problems.append(f"a loop of {what}: " + ", ".join(part))
        for a in part:
            for b in sorted(edges[a] & members):
                problems.extend(f"  {line}" for line in why[(a, b)])
    return nodes, problems


def main():
    if len(sys.argv) > 1:
        top = sys.argv[1]
        files = walked_files(top)
    else:
        top = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True,
                             capture_output=True, text=True).stdout.strip()
        files = tree_files(top)
    found, problems = arrows(top, files)
    problems = [f"an include that names more than one file: {line}" for line in problems]
    units, unit_problems = check_loops("units", unit_of, found)
    folders, folder_problems = check_loops("folders", folder_of, found)
    problems += unit_problems + folder_problems
    for includer, included, number in found:
        below, above = layer_of(includer), layer_of(included)
        if below is not None and (above is None or above > below):
            problems.append(f"an arrow up the layers: {includer}:{number} includes {included}")
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    print(f"include graph: {len(files)} files, {len(found)} includes, {len(units)} units, "
          f"{len(folders)} folders: no loop, no arrow up the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
