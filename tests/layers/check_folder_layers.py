#!/usr/bin/env python3
"""Checks that the folders of src/ include each other without a circle.

For each folder of src/ (src/app, src/core, ...) it collects the folders its files
#include (quoted includes that name a file under src/), and fails on any cycle in that
graph, printing the cycle and the files that make each step of it. A folder counts with
everything below it (src/core is the core library, src/framework the platform layer with
its controls); a folder's own includes are no edge.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(relpath):
    parts = relpath.split('/')
    # src/<name>/.../file -> <name>; src/file -> .
    if len(parts) >= 2:
        return parts[0]
    return '.'


def graph(src):
    edges = {}
    for root, _dirs, files in os.walk(src):
        for name in files:
            if not name.endswith(('.h', '.cpp', '.in')):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, '/')
            here = folder_of(rel)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if not os.path.exists(os.path.join(src, target)):
                    continue  # same-folder include by bare name or a generated header
                there = folder_of(target)
                if there != here:
                    edges.setdefault(here, {}).setdefault(there, []).append(rel)
    return edges


def find_cycle(edges):
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if state.get(nxt) is None:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(edges):
        if state.get(node) is None:
            found = visit(node)
            if found:
                return found
    return None


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..', 'src')
    edges = graph(src)
    if '--print' in sys.argv:
        for node in sorted(edges):
            print(f'{node} -> {", ".join(sorted(edges[node]))}')
    failed = False
    # Report every cycle one at a time: drop an edge of each found and look again.
    while True:
        cycle = find_cycle(edges)
        if not cycle:
            break
        failed = True
        print('folders include each other in a circle: ' + ' -> '.join(cycle))
        for a, b in zip(cycle, cycle[1:]):
            print(f'  {a} -> {b}: {", ".join(sorted(set(edges[a][b])))}')
        del edges[cycle[0]][cycle[1]]
    if failed:
        return 1
    print('the folders of src/ include each other without a circle')
    return 0


if __name__ == '__main__':
    sys.exit(main())
