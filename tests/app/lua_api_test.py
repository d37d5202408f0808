"""`harbor api`, read back by independent readers: the JSON by Python's json module, the Lua
language-server file by the Lua compiler and a reader of its annotations, and the Markdown
reference against the one checked in.

    python3 lua_api_test.py HARBOR SETTINGS REFERENCE
"""
import json
import re
import subprocess
import sys
import unittest

HARBOR, SETTINGS, REFERENCE = sys.argv[1:4]
CALLABLE = {"method", "static", "constructor"}
KINDS = CALLABLE | {"property", "static property", "event", "static event", "enum"}


def api(fmt):
    run = subprocess.run([HARBOR, "api", "--format", fmt, "--settings", SETTINGS],
                         capture_output=True, text=True, timeout=240)
    if run.returncode != 0:
        raise AssertionError(f"harbor api --format {fmt} ended with {run.returncode}: {run.stderr}")
    return run.stdout


class JsonForm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.surface = json.loads(api("json"))

    def units(self):
        return self.surface["classes"] + self.surface["namespaces"]

    def test_every_member_has_a_known_kind_and_its_types(self):
        for unit in self.units():
            for member in unit["members"]:
                where = f'{unit["name"]}.{member["name"]}'
                self.assertIn(member["kind"], KINDS, where)
                if member["kind"] in CALLABLE:
                    self.assertTrue(member["signatures"], where)
                    for signature in member["signatures"]:
                        for parameter in signature["parameters"]:
                            self.assertTrue(parameter["type"], where)
                            self.assertIsInstance(parameter["optional"], bool, where)
                        self.assertTrue(all(signature["results"]), where)
                if member["kind"].endswith("property"):
                    self.assertTrue(member["type"], where)
                    self.assertIsInstance(member["writable"], bool, where)
                if member["kind"] == "enum":
                    self.assertTrue(member["values"], where)

    def test_units_and_members_come_sorted_by_name(self):
        for key in ("classes", "namespaces"):
            names = [unit["name"] for unit in self.surface[key]]
            self.assertEqual(names, sorted(names), key)
        for unit in self.units():
            names = [member["name"] for member in unit["members"]]
            self.assertEqual(names, sorted(names), unit["name"])

    def test_types_from_the_cpp_signatures_reach_the_reader(self):
        classes = {unit["name"]: unit for unit in self.surface["classes"]}
        members = {m["name"]: m for m in classes["WireKit.BufferBlock"]["members"]}
        self.assertEqual(members["GetString"]["signatures"], [{"parameters": [], "results": ["string"]}])
        self.assertEqual(members["Bytes"]["type"], "integer")
        self.assertFalse(members["Bytes"]["writable"])
        constructors = [s["parameters"] for s in members["__call"]["signatures"]]
        self.assertIn([], constructors)
        self.assertIn([{"type": "integer from 0 to 67108864", "optional": False}], constructors)
        manager = {m["name"]: m for m in classes["WireKit.WireKitManager"]["members"]}
        self.assertEqual(manager["Instance"]["kind"], "static property")
        self.assertEqual(manager["CreateBufferBlockReader"]["signatures"][0]["results"], ["WireKit.BufferBlockReader"])
        self.assertEqual(classes["WireKit.WireKitManager"]["base"], "Component")
        folder = {m["name"]: m for m in classes["AddressableManager"]["members"]}["DeleteCatalogCache"]
        self.assertEqual(folder["signatures"][0]["parameters"], [{"type": "string", "optional": True}])


class LanguageServerForm(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.text = api("luals")
        cls.surface = json.loads(api("json"))

    def test_compiles_as_lua(self):
        run = subprocess.run(["luac5.4", "-p", "-"], input=self.text, capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)

    def test_opens_as_a_definition_file_with_every_class_annotated(self):
        self.assertTrue(self.text.startswith("---@meta\n"))
        declared = re.findall(r"^---@class ([\w.]+)", self.text, re.M)
        self.assertEqual(len(declared), len(set(declared)), "a class annotated twice")
        for unit in self.surface["classes"]:
            self.assertIn(unit["name"].replace("#", "_"), declared)

    def test_every_function_has_its_parameters_and_results_annotated(self):
        functions = 0
        annotations = []
        for line in self.text.splitlines():
            if line.startswith("---@"):
                annotations.append(line)
                continue
            match = re.match(r"^function ([\w.]+)[.:](\w+)\((.*)\) end$", line) or re.match(r"^function (\w+)\((.*)\) end$", line)
            if match:
                functions += 1
                parameters = [p for p in match.groups()[-1].split(", ") if p]
                documented = [re.match(r"---@param (\w+)\??", a).group(1) for a in annotations if a.startswith("---@param ")]
                self.assertEqual(documented, parameters, line)
                for annotation in annotations:
                    if annotation.startswith("---@param "):
                        self.assertRegex(annotation, r"^---@param \w+\?? [\w.?]+$", f"of {line}")
                    elif annotation.startswith("---@return "):
                        self.assertRegex(annotation, r"^---@return [\w.?]+(, [\w.?]+)*$", f"of {line}")
            if not line.startswith("---@"):
                annotations = []
        callables = sum(1 for unit in self.surface["classes"] + self.surface["namespaces"]
                        for m in unit["members"] if m["kind"] in ("method", "static"))
        self.assertEqual(functions, callables + 2, "each method and static, and the event's Add and Remove")

    def test_fields_name_their_type(self):
        for line in self.text.splitlines():
            if line.startswith("---@field "):
                self.assertRegex(line, r"^---@field \w+ [\w.?|]+$")


class MarkdownForm(unittest.TestCase):
    def test_checked_in_reference_is_current(self):
        with open(REFERENCE, encoding="utf-8") as checked_in:
            reference = checked_in.read()
        if reference != api("markdown"):
            self.fail("docs/lua-api.md differs from what the client binds; regenerate it with "
                      "`harbor api --format markdown > docs/lua-api.md` (from the repository, "
                      "with the built harbor)")


class CommandLine(unittest.TestCase):
    def test_unknown_format_is_one_line_and_status_2(self):
        run = subprocess.run([HARBOR, "api", "--format", "xml"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertEqual(run.stdout, "")
        self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
        self.assertIn("--format", run.stderr)

    def test_help_names_the_formats(self):
        run = subprocess.run([HARBOR, "api", "--help"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        for fmt in ("json", "luals", "markdown"):
            self.assertIn(fmt, run.stdout)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
