#!/usr/bin/env python3
"""Checks that includes between the project's folders run one way only.

Each folder is one CMake target. A folder may include from its siblings and
from folders elsewhere in the tree, but never from a folder that contains it
(its parent builds on it), and no two folders may include each other, directly
or round a circle, counting a folder's subfolders as part of it. Folders named tests, testing, bench, tools or fuzz sit outside the
layers: they use the folder above them, and nothing includes them but their own
kind. Prints every offending include and exits 1 when there is one.
"""
import os
import re
import sys

CONSUMER_FOLDERS = {"tests", "testing", "bench", "tools", "fuzz"}
SKIPPED = {".git", "node_modules", "packaging"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def is_consumer(folder):
    return any(part in CONSUMER_FOLDERS for part in folder.split("/"))


def project_files(root):
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [s for s in subfolders if s not in SKIPPED and not s.startswith("build")]
        for name in names:
            if name.endswith((".h", ".cpp")):
                yield os.path.relpath(os.path.join(folder, name), root)


def folder_edges(root):
    files = set(project_files(root))
    edges = {}
    for path in sorted(files):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            text = source.read()
        here = os.path.dirname(path)
        for included in INCLUDE.findall(text):
            for candidate in (os.path.normpath(os.path.join(here, included)), os.path.normpath(included)):
                if candidate in files:
                    there = os.path.dirname(candidate)
                    if there != here:
                        edges.setdefault((here, there), []).append(f"{path} includes {candidate}")
                    break
    return edges


def circles(edges):
    graph = {}
    for here, there in edges:
        graph.setdefault(here, set()).add(there)
    found, index, low, stack, on_stack = [], {}, {}, [], set()

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for after in graph.get(node, ()):
            if after not in index:
                visit(after)
                low[node] = min(low[node], low[after])
            elif after in on_stack:
                low[node] = min(low[node], index[after])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in list(graph):
        if node not in index:
            visit(node)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    edges = folder_edges(root)
    problems = []
    for (here, there), examples in sorted(edges.items()):
        if is_consumer(here):
            continue
        if is_consumer(there):
            problems.append(f"{here} uses the test or tool folder {there}: {examples[0]}")
        elif there and (here + "/").startswith(there + "/"):
            problems.append(f"{here} includes from the folder that contains it, {there}: {examples[0]}")
    layered = {edge: examples for edge, examples in edges.items() if not is_consumer(edge[0])}
    for component in circles(layered):
        problems.append("folders that include each other: " + ", ".join(component))
    # A folder's subfolders belong to it: seen from outside, including from
    # app/highlight is including from app, so no circle may run through a parent.
    top_level = {}
    for (here, there), examples in layered.items():
        outer_here, outer_there = here.split("/")[0], there.split("/")[0]
        if outer_here != outer_there:
            top_level.setdefault((outer_here, outer_there), examples)
    for component in circles(top_level):
        problems.append("top-level folders that include each other: " + ", ".join(component))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
