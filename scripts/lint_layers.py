#!/usr/bin/env python3
"""Fails when the source tree breaks the layer table of the top-level CMakeLists.txt.

The table (HARBOR_LAYERS) lists the library folders of src/ from the bottom up. A folder's native
library ranks at its row; a folder's Lua binding library (harbor_<name>_lua) ranks just above both its
own folder and the Lua host, so it may bind anything at or below them. Two faults are reported:
- a DEPS/PRIVATE_DEPS entry that names a library of the same or a higher rank;
- a file that includes a header of a library its own target neither is nor depends on
  (directly or through its dependencies' DEPS).

Usage: lint_layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import pathlib
import re
import sys

COMMENT = re.compile(r"#[^\n]*")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
CALL = re.compile(r"\b(harbor_library|add_library|target_link_libraries)\s*\(([^)]*)\)", re.DOTALL)
KEYWORDS = {"SOURCES", "DEPS", "PRIVATE_DEPS", "PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "OBJECT"}
LUA_HOST = "lua"


class Target:
    def __init__(self, name, folder):
        self.name = name
        self.folder = folder  # table row, e.g. "boot/config"
        self.sources = []     # paths relative to src/
        self.deps = []        # (name, cmake file) in written order

    @property
    def binds_lua(self):
        return self.name.endswith("_lua") and self.name != "harbor_" + LUA_HOST


def read_table(root):
    text = COMMENT.sub("", (root / "CMakeLists.txt").read_text(encoding="utf-8"))
    match = re.search(r"set\(\s*HARBOR_LAYERS\s+([^)]*)\)", text)
    if not match:
        raise SystemExit("CMakeLists.txt: no HARBOR_LAYERS table")
    return match.group(1).split()


def read_targets(root, table):
    targets = {}
    for folder in table:
        cmake = root / "src" / folder / "CMakeLists.txt"
        if not cmake.is_file():
            continue
        text = COMMENT.sub("", cmake.read_text(encoding="utf-8"))
        where = str(cmake.relative_to(root))
        for kind, body in CALL.findall(text):
            words = body.split()
            if not words:
                continue
            if kind == "harbor_library":
                target = targets.setdefault("harbor_" + words[0], Target("harbor_" + words[0], folder))
                section = None
                for word in words[1:]:
                    if word in KEYWORDS:
                        section = word
                    elif section == "SOURCES":
                        target.sources.append(f"{folder}/{word}")
                    elif section in ("DEPS", "PRIVATE_DEPS"):
                        target.deps.append((word, where))
            elif kind == "add_library":
                target = targets.setdefault(words[0], Target(words[0], folder))
                target.sources += [f"{folder}/{w}" for w in words[1:] if w not in KEYWORDS]
            elif words[0] in targets:
                targets[words[0]].deps += [(w, where) for w in words[1:] if w not in KEYWORDS]
    return targets


def rank(target, table):
    row = table.index(target.folder)
    if target.binds_lua and LUA_HOST in table:
        return (max(row, table.index(LUA_HOST)), 1)
    return (row, 0)


def owner_of(header, targets, table):
    """The target a header under src/ belongs to: the one building its source, else the one
    building sources in its folder, else the first of the deepest table folder holding it."""
    stem = header.rsplit(".", 1)[0]
    for target in targets.values():
        if any(source.rsplit(".", 1)[0] == stem for source in target.sources):
            return target
    directory = header.rsplit("/", 1)[0] if "/" in header else ""
    for target in targets.values():
        if any(source.rsplit("/", 1)[0] == directory for source in target.sources):
            return target
    folders = [f for f in table if header.startswith(f + "/")]
    if not folders:
        return None
    deepest = max(folders, key=len)
    return next((t for t in targets.values() if t.folder == deepest), None)


def reachable(target, targets):
    seen = {target.name}
    todo = [target.name]
    while todo:
        for dep, _ in targets[todo.pop()].deps:
            if dep in targets and dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def findings(root):
    table = read_table(root)
    targets = read_targets(root, table)
    for target in targets.values():
        for dep, where in target.deps:
            if dep in targets and rank(targets[dep], table) >= rank(target, table):
                yield (f"{where}: {target.name} depends on {dep}, which is not below it in HARBOR_LAYERS")
    src = root / "src"
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        relative = str(path.relative_to(src))
        target = owner_of(relative, targets, table)
        if target is None:
            continue
        allowed = reachable(target, targets)
        text = path.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            if not (src / included).is_file():
                continue
            owner = owner_of(included, targets, table)
            if owner is not None and owner.name not in allowed:
                line = text.count("\n", 0, match.start()) + 1
                yield (f"src/{relative}:{line}: includes {included} of {owner.name}, "
                       f"which {target.name} does not depend on")


def main(argv):
    root = pathlib.Path(argv[1]).resolve() if len(argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    bad = list(findings(root))
    for finding in bad:
        print(finding)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
