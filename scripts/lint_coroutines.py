#!/usr/bin/env python3
"""Fails when a lambda expression appears inside a co_await operand.

g++ 12 destroys such temporaries twice (use-after-free); name the lambda in a local first.
"""
import pathlib
import re
import sys

LAMBDA = re.compile(r"\[[^\[\]]*\]\s*(\([^()]*\)\s*)?(mutable\s*)?(->\s*[\w:<>,\s]+)?\{")
COMMENT = re.compile(r"//[^\n]*")


def findings(path):
    text = COMMENT.sub("", path.read_text(encoding="utf-8"))
    for match in re.finditer(r"\bco_await\b", text):
        end = text.find(";", match.end())
        operand = text[match.end(): end if end >= 0 else len(text)]
        if LAMBDA.search(operand):
            yield text.count("\n", 0, match.start()) + 1


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    bad = []
    for folder in ("src", "tests", "bench"):
        for path in sorted((root / folder).rglob("*")):
            if path.suffix in (".cpp", ".h") and path.is_file():
                bad += [f"{path.relative_to(root)}:{line}" for line in findings(path)]
    for place in bad:
        print(f"{place}: lambda inside a co_await operand; name it in a local first")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
