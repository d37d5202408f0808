#!/usr/bin/env python3
"""The layer lint on small fixture trees: a sound tree passes, each kind of fault is named."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))
import lint_layers  # noqa: E402

TABLE = "set(HARBOR_LAYERS\n  low\n  low/config\n  lua\n  high\n)\n"
SOUND = {
    "CMakeLists.txt": TABLE,
    "src/low/CMakeLists.txt": "harbor_library(low SOURCES low.cpp DEPS Threads::Threads)\n",
    "src/low/low.h": "#pragma once\n",
    "src/low/low.cpp": '#include "low/low.h"\n#include <vector>\n',
    "src/low/config/CMakeLists.txt": "harbor_library(config\n  SOURCES config.cpp\n  DEPS harbor_low)\n",
    "src/low/config/config.h": '#pragma once\n#include "low/low.h"\n',
    "src/low/config/config.cpp": '#include "low/config/config.h"\n',
    "src/lua/CMakeLists.txt": "harbor_library(lua SOURCES host.cpp DEPS harbor_low)\n",
    "src/lua/host.h": "#pragma once\n",
    "src/lua/host.cpp": '#include "lua/host.h"\n',
    "src/high/CMakeLists.txt": (
        "harbor_library(high SOURCES high.cpp DEPS harbor_config)\n"
        "# The bindings may use the Lua host although it ranks above the low folders.\n"
        "harbor_library(low_lua SOURCES lua/low_lua.cpp DEPS harbor_high harbor_lua)\n"),
    "src/high/high.h": '#pragma once\n#include "low/config/config.h"\n',
    "src/high/high.cpp": '#include "high/high.h"\n#include "low/low.h"\n',
    "src/high/lua/low_lua.cpp": '#include "high/high.h"\n#include "lua/host.h"\n',
}


def lint(changes):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        for name, text in {**SOUND, **changes}.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text, encoding="utf-8")
        return list(lint_layers.findings(root))


class LintLayers(unittest.TestCase):
    def test_SoundTree_Passes(self):
        self.assertEqual(lint({}), [])

    def test_Faults_AreNamedWithTheirPlace(self):
        cases = [
            ("include of a library the target does not depend on",
             {"src/lua/host.cpp": '#include "lua/host.h"\n#include "low/config/config.h"\n'},
             "src/lua/host.cpp:2: includes low/config/config.h of harbor_config, which harbor_lua does not depend on"),
            ("include of a higher library from a header",
             {"src/low/low.h": '#pragma once\n#include "high/high.h"\n'},
             "src/low/low.h:2: includes high/high.h of harbor_high, which harbor_low does not depend on"),
            ("DEPS entry pointing up the table",
             {"src/low/config/CMakeLists.txt": "harbor_library(config SOURCES config.cpp DEPS harbor_low harbor_high)\n"},
             "src/low/config/CMakeLists.txt: harbor_config depends on harbor_high, which is not below it in HARBOR_LAYERS"),
            ("DEPS entry on a library of the same row",
             {"src/high/CMakeLists.txt": SOUND["src/high/CMakeLists.txt"].replace(
                 "DEPS harbor_config", "DEPS harbor_config harbor_low_lua")},
             "src/high/CMakeLists.txt: harbor_high depends on harbor_low_lua, which is not below it in HARBOR_LAYERS"),
            ("native library on the Lua host below it",
             {"src/low/config/CMakeLists.txt": "harbor_library(config SOURCES config.cpp DEPS harbor_low harbor_lua)\n"},
             "src/low/config/CMakeLists.txt: harbor_config depends on harbor_lua, which is not below it in HARBOR_LAYERS"),
        ]
        for what, changes, expected in cases:
            with self.subTest(what):
                self.assertIn(expected, lint(changes))


if __name__ == "__main__":
    unittest.main()
