#!/usr/bin/env python3
"""Lists the include circles between the project's modules and fails if there is any.

A module is a file name without its extension (X.h and X.cpp are one module X) inside one
of the folders given on the command line, or, without folders, inside any folder of ROOT
but build trees (`build`, or one that holds a CMakeCache.txt) and hidden ones; `#include "name.h"` leads to the module of that file
name when one of the folders holds it. Exit status: 0 without circles, 1 with circles
(each printed as a chain a -> b -> a), 2 on bad arguments.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ENDINGS = (".h", ".cpp")


def read_modules(root, folders):
    """Maps each module ("folder/name") to the set of file names its files include."""
    modules = {}
    by_file_name = {}
    for folder in folders:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            raise SystemExit(f"include_circles: no folder {top}")
        for here, _, names in os.walk(top):
            for name in sorted(names):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(here, name)
                module = os.path.splitext(os.path.relpath(path, root))[0]
                included = modules.setdefault(module, set())
                with open(path, encoding="utf-8", errors="replace") as text:
                    for line in text:
                        found = INCLUDE.match(line)
                        if found:
                            included.add(os.path.basename(found.group(1)))
                if name.endswith(".h"):
                    by_file_name.setdefault(name, set()).add(module)
    return modules, by_file_name


def source_folders(root):
    """The folders directly under `root` that hold sources, but build trees and hidden ones."""
    folders = []
    for name in sorted(os.listdir(root)):
        top = os.path.join(root, name)
        if name.startswith(".") or name == "build" or not os.path.isdir(top):
            continue
        if os.path.exists(os.path.join(top, "CMakeCache.txt")):
            continue
        if any(f.endswith(SOURCE_ENDINGS) for _, _, names in os.walk(top) for f in names):
            folders.append(name)
    return folders


def module_graph(modules, by_file_name):
    graph = {}
    for module, included in modules.items():
        targets = set()
        for file_name in included:
            targets |= by_file_name.get(file_name, set())
        targets.discard(module)
        graph[module] = sorted(targets)
    return graph


def strongly_connected(graph):
    """Tarjan's algorithm, iterative: the groups of modules that reach each other."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    groups = []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(graph[start]))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for succ in successors:
                if succ not in index:
                    index[succ] = low[succ] = counter
                    counter += 1
                    stack.append(succ)
                    on_stack.add(succ)
                    work.append((succ, iter(graph[succ])))
                    advanced = True
                    break
                if succ in on_stack:
                    low[node] = min(low[node], index[succ])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))
    return sorted(groups)


def circle_through(graph, group):
    """One shortest chain from the group's first module back to itself inside the group."""
    members = set(group)
    start = group[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for succ in graph[node]:
            if succ not in members:
                continue
            if succ == start:
                chain = [node]
                while previous[chain[-1]] is not None:
                    chain.append(previous[chain[-1]])
                return list(reversed(chain)) + [start]
            if succ not in previous:
                previous[succ] = node
                queue.append(succ)
    return group


def main(argv):
    if len(argv) < 2:
        print("usage: include_circles.py ROOT [FOLDER...]", file=sys.stderr)
        return 2
    root, folders = argv[1], argv[2:]
    if not folders:
        folders = source_folders(root)
    modules, by_file_name = read_modules(root, folders)
    graph = module_graph(modules, by_file_name)
    groups = strongly_connected(graph)
    for group in groups:
        print("include circle: " + " -> ".join(circle_through(graph, group)))
        if len(group) > 2:
            print("  modules that reach each other: " + ", ".join(group))
    print(f"{len(modules)} modules in {', '.join(folders)}: {len(groups)} include circles")
    return 1 if groups else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
