#!/usr/bin/env python3
"""The tree maker: the same arguments give the same tree, its line of totals tells the truth, and
each switch makes what it says (links, none, depth, holes, names that are no UTF-8).
Usage: make-tree-run.py MAKE_TREE"""
import hashlib
import os
import subprocess
import sys
import tempfile

tool = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print(f"FAILED: {what}", file=sys.stderr)


def make(folder, *args):
    done = subprocess.run([sys.executable, tool, *args, folder], capture_output=True, text=True, check=True)
    return dict(field.split("=") for field in done.stdout.split())


def tree(folder, *args):
    make(folder, *args)
    return manifest(folder)


def manifest(root):
    """(path, type, size, mtime, links, target or content hash) of every entry, path as bytes."""
    root = os.fsencode(root)
    rows = []
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, root)
            if os.path.islink(path):
                rows.append((relative, "l", os.readlink(path)))
            elif os.path.isdir(path):
                rows.append((relative, "d"))
            else:
                with open(path, "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()
                rows.append((relative, "f", info.st_size, info.st_mtime_ns, info.st_nlink, digest))
    return sorted(rows)


with tempfile.TemporaryDirectory(prefix="make-tree-run.") as scratch:
    def at(name):
        return os.path.join(scratch, name)

    base = ["--files", "1500", "--dirs", "150", "--seed", "11"]
    totals = make(at("one"), *base)
    make(at("two"), *base)
    one = manifest(at("one"))
    check(one == manifest(at("two")), "the same arguments give the same tree")
    check(one != tree(at("other"), "--files", "1500", "--dirs", "150", "--seed", "12"), "another seed gives another tree")

    # The totals are those of the tree.
    kinds = lambda kind: [row for row in one if row[1] == kind]
    check(int(totals["folders"]) == len(kinds("d")) + 1, "folders counts every folder and the top one")
    check(int(totals["symlinks"]) == len(kinds("l")) > 0, "symbolic links are made and counted")
    check(int(totals["files"]) + int(totals["hardlinks"]) == len(kinds("f")), "files and hard links count every file")
    check(int(totals["hardlinks"]) > 0 and any(row[4] > 1 for row in kinds("f")), "hard links are made")
    inodes = {}
    for folder, _, files in os.walk(at("one")):
        for name in files:
            info = os.lstat(os.path.join(folder, name))
            if not os.path.islink(os.path.join(folder, name)):
                inodes[info.st_ino] = info.st_size
    check(int(totals["bytes"]) == sum(inodes.values()), "bytes is the total of the files' sizes")
    # Links are relative and lead to a file of the tree, wherever it lies.
    for folder, _, files in os.walk(at("one")):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                check(not os.path.isabs(os.readlink(path)) and os.path.isfile(path), f"link {path} leads into the tree")
    names = [os.fsdecode(row[0]) for row in one]
    check(any(not name.isascii() for name in names), "some names are not ASCII")

    # --no-links: folders and regular files only.
    plain = tree(at("plain"), *base, "--no-links")
    check(all(row[1] in "df" and (row[1] == "d" or row[4] == 1) for row in plain), "--no-links makes no links")

    # --max-depth: no folder deeper below the top.
    make(at("flat"), "--files", "300", "--dirs", "200", "--max-depth", "2", "--seed", "3")
    depths = [folder.count(os.sep) - at("flat").count(os.sep) for folder, _, _ in os.walk(at("flat"))]
    check(max(depths) == 2, f"--max-depth 2 keeps folders two levels deep at most (got {max(depths)})")

    # --sparse: the data of large files is a hole.
    sparse = tree(at("sparse"), *base, "--sparse")
    large = [os.lstat(os.path.join(at("sparse"), os.fsdecode(r[0]))) for r in sparse if r[1] == "f" and r[2] > 1 << 20]
    check(large and all(info.st_blocks * 512 < info.st_size // 2 for info in large), "--sparse leaves holes")

    # --non-utf8: some names are Latin-1 bytes; the tree is otherwise the same.
    raw = tree(at("raw"), *base, "--non-utf8")
    undecodable = 0
    for row in raw:
        try:
            row[0].decode("utf-8")
        except UnicodeDecodeError:
            undecodable += 1
    check(undecodable > 0, "--non-utf8 gives names that are no UTF-8")
    shape = lambda rows: sorted((r[1],) + tuple(r[2:5]) if r[1] == "f" else (r[1],) for r in rows)
    check(shape(raw) == shape(one), "--non-utf8 changes only names")
    check(tree(at("raw2"), *base, "--non-utf8") == raw, "--non-utf8 is repeatable")

print("make-tree-run: " + ("passed" if not failures else f"{len(failures)} failed"))
sys.exit(1 if failures else 0)
