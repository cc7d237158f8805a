#!/usr/bin/env python3
"""The check written the obvious way in a scripting language, as a yardstick for the
benchmarks: walk both trees, read every shared file whole, compare the bytes.
    scripted_gate.py BUILTIN PUBLIC"""
import os
import sys


def files(root):
    out = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for name in filenames:
            path = os.path.join(dirpath, name)
            if os.path.isfile(path):
                out.add(os.path.relpath(path, root))
    return out


def main():
    b, p = sys.argv[1], sys.argv[2]
    fb, fp = files(b), files(p)
    drift = sorted(fb ^ fp)
    for rel in sorted(fb & fp):
        with open(os.path.join(b, rel), "rb") as x, open(os.path.join(p, rel), "rb") as y:
            if x.read() != y.read():
                drift.append(rel)
    print("DRIFT" if drift else "OK")
    return 1 if drift else 0


if __name__ == "__main__":
    sys.exit(main())
