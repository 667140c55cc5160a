"""Checks that the validator rejects broken schemas and that the canonical
dump follows its rules, on a small schema written to a temporary folder."""

import os
import tempfile
import textwrap
import unittest

from schemagen.dump import dump
from schemagen.loader import SchemaError, load
from schemagen.validator import validate

MODULES = """
modules:
  - {name: core, namespace: modrix::core, builtin: true}
  - {name: alpha, namespace: tmo::alpha, uses: [core]}
  - {name: beta, namespace: tmo::beta, uses: [alpha]}
  - {name: gamma, namespace: tmo::gamma, model: wire, uses: [core]}
"""
CORE_CLASSES = """
classes:
  - {name: object, id: 10, abstract: true}
"""
CORE_MEMBERS = """
classes:
  object:
    members:
      - {name: managed_object_ID, id: 14, kind: attribute, type: int32,
         flags: [transient, not_reducible, no_generic_publish, builtin]}
"""
ALPHA_CLASSES = """
classes:
  - {name: thing, id: 100, superclass: core.object, abstract: true}
  - {name: holder, id: 101, superclass: thing, abstract: false}
  - {name: kind_a, id: 102, superclass: holder, abstract: false}
"""
ALPHA_ENUMS = """
enums:
  - name: mode
    id: 200
    values:
      - off: 0
      - loud: -1
      - quiet: 44100
"""
ALPHA_MEMBERS = """
classes:
  thing:
    traits: [per_voice]
    members:
      - {name: level, id: 20, kind: attribute, type: double, default: 0.9, min: 0.0, max: 4000.0}
      - {name: gain, id: 21, kind: attribute, type: float, default: 0.1}
      - {name: title, id: 22, kind: attribute, type: string, default: "a \\"b\\"\\n"}
      - {name: mode, id: 23, kind: attribute, type: enum, enum: mode, default: quiet, engine: [set]}
      - {name: target, id: 24, kind: to_one, target: thing, ownership: strong,
         flags: [required, transient]}
  holder:
    members:
      - {name: items, item: item, id: 25, kind: to_many, target: core.object, ownership: weak}
      - name: ping
        id: 26
        kind: operation
        params: [{name: n, type: int32}, {name: who, type: object, class: thing}, {name: m, type: enum, enum: mode},
                 {name: sizes, type: int32_array}]
        engine: [sent, reducible]
      - {name: pong, id: 27, kind: operation, params: [], engine: [sent], flush: ping}
  kind_a:
    narrows:
      - {name: target, target: kind_a}
      - {name: level, transient: true, default: null, min: null, max: 100.0}
      - {name: gain}
"""
BETA_CLASSES = """
classes:
  - {name: late, id: 300, superclass: alpha.thing, abstract: false}
"""
# A module of a second model: its ids may repeat those of the first.
GAMMA_CLASSES = """
classes:
  - {name: message, id: 100, superclass: core.object, abstract: true}
  - {name: batch, id: 101, superclass: message, abstract: false, default_constructor: true}
"""
GAMMA_MEMBERS = """
classes:
  batch:
    members:
      - {name: parts, item: part, id: 20, kind: to_many, target: message, ownership: shared}
"""

BASE = {
    "modules.yaml": MODULES,
    "core/classes.yaml": CORE_CLASSES,
    "core/members/framework.yaml": CORE_MEMBERS,
    "alpha/classes.yaml": ALPHA_CLASSES,
    "alpha/enums.yaml": ALPHA_ENUMS,
    "alpha/members/things.yaml": ALPHA_MEMBERS,
    "beta/classes.yaml": BETA_CLASSES,
    "gamma/classes.yaml": GAMMA_CLASSES,
    "gamma/members/batch.yaml": GAMMA_MEMBERS,
}


class SchemaFixture(unittest.TestCase):
    def write(self, files):
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        for path, text in files.items():
            full = os.path.join(tmp.name, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(textwrap.dedent(text))
        return tmp.name

    def problems(self, files):
        """Loader and validator problems of a schema, as one text."""
        try:
            schema = load(self.write(files))
        except SchemaError as e:
            return "\n".join(e.errors)
        return "\n".join(validate(schema))


class AcceptsSoundSchema(SchemaFixture):
    def test_fixture_is_valid(self):
        self.assertEqual(self.problems(BASE), "")

    def test_a_member_named_like_a_model_object_accessor_takes_another_accessor_name(self):
        files = dict(BASE)
        files["alpha/members/things.yaml"] = files["alpha/members/things.yaml"].replace(
            "name: title, id: 22", "name: object_id, accessor: target_object_id, id: 22", 1)
        self.assertEqual(self.problems(files), "")


class RejectsBrokenSchema(SchemaFixture):
    # (what, file, old text, new text, expected fragment of a problem)
    CASES = [
        ("class id reused by an enum", "alpha/classes.yaml", "id: 102", "id: 200", "id 200 already used"),
        ("class id reused across modules", "beta/classes.yaml", "id: 300", "id: 10", "id 10 already used"),
        ("class name reused by an enum", "alpha/enums.yaml", "      - quiet: 44100\n",
         "      - quiet: 44100\n  - name: holder\n    id: 201\n    values:\n      - x: 0\n", "name already used"),
        ("unknown superclass", "alpha/classes.yaml", "superclass: holder", "superclass: nothing",
         "unknown superclass 'nothing'"),
        ("superclass cycle", "alpha/classes.yaml", "superclass: core.object", "superclass: kind_a",
         "cycle"),
        ("superclass in a later module", "alpha/classes.yaml", "id: 102, superclass: holder",
         "id: 102, superclass: beta.late", "belongs to a module registered later"),
        ("root without superclass", "alpha/classes.yaml", "superclass: core.object, ", "",
         "names its superclass"),
        ("member id reused in a subclass", "alpha/members/things.yaml", "id: 25", "id: 20",
         "member id 20 of items already used by level"),
        ("member name reused in a subclass", "alpha/members/things.yaml", "name: items", "name: level",
         "member name level used twice"),
        ("member id of the framework's object id", "alpha/members/things.yaml", "id: 26", "id: 14",
         "member id 14"),
        ("duplicate ordinal", "alpha/enums.yaml", "quiet: 44100", "quiet: -1", "ordinal -1 used twice"),
        ("duplicate value name", "alpha/enums.yaml", "quiet: 44100", "loud: 44100", "value name loud used twice"),
        ("ordinal beyond int32", "alpha/enums.yaml", "quiet: 44100", "quiet: 2147483648", "ordinal of 'quiet'"),
        ("enum default that the enum lacks", "alpha/members/things.yaml", "default: quiet", "default: Quiet",
         "default 'Quiet' is no value"),
        ("default outside range", "alpha/members/things.yaml", "default: 0.9", "default: 5000.0",
         "outside"),
        ("minimum above maximum", "alpha/members/things.yaml", "min: 0.0", "min: 5000.0", "lies above maximum"),
        ("synchronous reducible operation", "alpha/members/things.yaml", "engine: [sent, reducible]",
         "engine: [sent, reducible, synchronous]", "can be synchronous"),
        ("enum parameter without its enumeration", "alpha/members/things.yaml", "type: enum, enum: mode}",
         "type: enum}", "names its enumeration"),
        ("operation neither sent nor handled", "alpha/members/things.yaml", "engine: [sent, reducible]",
         "engine: [reducible]", "either sent or handled"),
        ("unknown flag", "alpha/members/things.yaml", "flags: [required, transient]",
         "flags: [required, settable, sticky]", "'sticky' is not one of"),
        ("narrowing to an unrelated class", "alpha/members/things.yaml", "target: kind_a}", "target: core.object}",
         "does not derive from the inherited target"),
        ("narrowing of an unknown member", "alpha/members/things.yaml", "{name: target, target: kind_a}",
         "{name: aim, target: kind_a}", "no inherited relationship"),
        ("attribute narrowed to required", "alpha/members/things.yaml", "{name: gain}",
         "{name: gain, required: true}", "only a to-one relationship is narrowed"),
        ("redefined attribute with a target", "alpha/members/things.yaml", "{name: gain}",
         "{name: gain, target: kind_a}", "only a relationship names a target"),
        ("redefined relationship with a default", "alpha/members/things.yaml", "{name: target, target: kind_a}",
         "{name: target, default: 1.0}", "only an attribute takes a default"),
        ("redefined default outside the inherited range", "alpha/members/things.yaml", "{name: gain}",
         "{name: level, default: 5000.0}", "outside"),
        ("redefined default of another type", "alpha/members/things.yaml", "{name: gain}",
         "{name: title, default: 3}", "is not a text"),
        ("members for a class of no table", "alpha/members/things.yaml", "  kind_a:\n", "  kind_b:\n",
         "no such class"),
        ("class detailed twice in one file", "alpha/members/things.yaml", "  holder:\n",
         "  thing: {}\n  holder:\n", "repeated key"),
        ("class detailed in two files", "alpha/members/more.yaml", "", "classes:\n  holder: {}\n",
         "details already given"),
        ("unknown key", "alpha/classes.yaml", "abstract: true}", "abstract: true, colour: red}", "unknown key"),
        ("built-in flag outside the framework", "alpha/members/things.yaml", "type: float,", "type: float, flags: [builtin],",
         "only the framework's own"),
        ("accessor hiding the model object's", "alpha/members/things.yaml", "name: title, id: 22",
         "name: object_id, id: 22", "its accessor getObjectId would hide the model object's"),
        ("accessor name that is no name", "alpha/members/things.yaml", "name: title, id: 22",
         "name: title, accessor: Title!, id: 22", "accessor name"),
        ("unordered comparison of a whole number", "alpha/members/things.yaml", "type: float,",
         "type: int32, flags: [unordered_is_same],", "only floating-point attributes"),
        ("module used before it is registered", "modules.yaml", "uses: [core]}", "uses: [beta]}",
         "not registered before it"),
        ("class id of the built-in module reused in another model", "gamma/classes.yaml", "id: 101", "id: 10",
         "id 10 already used"),
        ("module of one model using one of another", "modules.yaml", "model: wire, uses: [core]}",
         "model: wire, uses: [alpha]}", "which belongs to model engine"),
        ("superclass in another model", "gamma/classes.yaml", "superclass: message", "superclass: alpha.holder",
         "superclass names alpha.holder, which belongs to another model"),
        ("relationship target in another model", "gamma/members/batch.yaml", "target: message",
         "target: alpha.thing", "parts names alpha.thing, which belongs to another model"),
        ("built-in module naming a model", "modules.yaml", "builtin: true}", "builtin: true, model: wire}",
         "names none"),
        ("default constructor of an abstract class", "gamma/classes.yaml", "abstract: true}",
         "abstract: true, default_constructor: true}", "abstract class has no default constructor"),
        ("uuid default other than zero", "alpha/members/things.yaml", "type: float, default: 0.1}",
         "type: uuid, default: \"00000000-0000-0000-0000-000000000001\"}", "the only default of a uuid"),
        ("two reaction forms at once", "alpha/members/things.yaml", "default: 0.9, min: 0.0, max: 4000.0}",
         "default: 0.9, min: 0.0, max: 4000.0, react: {message: 1, children: 0}}", "a reaction is one of"),
        ("reaction argument that names no attribute", "alpha/members/things.yaml", "type: float, default: 0.1}",
         "type: float, default: 0.1, react: {message: 1, args: [level, nothing]}}", "argument nothing: no attribute"),
        ("argument form its type cannot take", "alpha/members/things.yaml", "type: float, default: 0.1}",
         "type: float, default: 0.1, react: {message: 1, args: [\"gain:beats\"]}}", "a float cannot travel as beats"),
        ("decibel gain of a float", "alpha/members/things.yaml", "type: float, default: 0.1}",
         "type: float, default: 0.1, react: {message: 1, args: [\"gain:decibel_gain\"]}}",
         "a float cannot travel as decibel_gain"),
        ("message form for a list", "alpha/members/things.yaml", "target: core.object, ownership: weak}",
         "target: core.object, ownership: weak, react: {message: 1}}", "reacts with children or messages"),
        ("make-node reaction on an attribute", "alpha/members/things.yaml", "type: float, default: 0.1}",
         "type: float, default: 0.1, react: {make_node: true}}", "a attribute reacts with message or forward"),
        ("make-node reaction that also names a node form", "alpha/members/things.yaml",
         "flags: [required, transient]}", "flags: [required, transient], react: {make_node: true, node: make}}",
         "'node' belongs to to-one reactions"),
        ("child-edit order on an attribute's reaction", "alpha/members/things.yaml", "type: float, default: 0.1}",
         "type: float, default: 0.1, react: {message: 1, remove: after}}", "belongs to 'children' reactions"),
        ("to-one reaction without its node form", "alpha/members/things.yaml", "flags: [required, transient]}",
         "flags: [required, transient], react: {message: 1}}", "says whether the target's node"),
        ("reaction of a sent operation", "alpha/members/things.yaml", "engine: [sent, reducible]",
         "engine: [sent, reducible]\n        react: {message: 1}", "only an operation that the engine handles"),
        ("flush link to no operation", "alpha/members/things.yaml", "flush: ping}", "flush: pang}",
         "flush link pang is no other merged operation"),
        ("flush link to an operation that is not merged", "alpha/members/things.yaml", "engine: [sent, reducible]",
         "engine: [sent]", "flush link ping is no other merged operation"),
        ("flush link to itself", "alpha/members/things.yaml", "flush: ping}", "flush: pong}",
         "flush link pong is no other merged operation"),
        ("reaction to no inherited member", "alpha/members/things.yaml", "    narrows:\n",
         "    reacts:\n      - {member: nope, message: 1}\n    narrows:\n", "no inherited member"),
        ("forward of an inherited member", "alpha/members/things.yaml", "    narrows:\n",
         "    reacts:\n      - {member: level, forward: true}\n    narrows:\n", "posts on every call"),
        ("forward and message for an inherited member", "alpha/members/things.yaml", "    narrows:\n",
         "    reacts:\n      - {member: level, forward: true, message: 2}\n    narrows:\n", "posts on every call"),
        ("forward and message for a list", "alpha/members/things.yaml", "target: core.object, ownership: weak}",
         "target: core.object, ownership: weak, react: {forward: true, message: 1}}", "reacts with children or messages"),
    ]

    def test_each_fault_is_reported(self):
        for what, path, old, new, expected in self.CASES:
            with self.subTest(what):
                files = dict(BASE)
                files.setdefault(path, "")
                self.assertIn(old, files[path], "fixture text to replace")
                files[path] = files[path].replace(old, new, 1)
                self.assertIn(expected, self.problems(files))


class CanonicalDump(SchemaFixture):
    def setUp(self):
        self.text = dump(load(self.write(BASE)))
        self.lines = self.text.split("\n")

    def line_after(self, head, prefix):
        i = self.lines.index(head)
        return next(line for line in self.lines[i + 1:] if line.startswith(prefix))

    def test_values_follow_the_printf_rules(self):
        thing = "class alpha.thing id 100 abstract super core.object"
        self.assertEqual(self.line_after(thing, "  attribute 20"),
                         "  attribute 20 level double default=0.90000000000000002 min=0 max=4000 traits=3")
        self.assertEqual(self.line_after(thing, "  attribute 21"),
                         "  attribute 21 gain float default=0.100000001 traits=3")
        self.assertEqual(self.line_after(thing, "  attribute 22"),
                         '  attribute 22 title string default="a \\"b\\"\\n" traits=3')

    def test_enum_keeps_declaration_order_and_text_names(self):
        i = self.lines.index("enum alpha.mode id 200 values 3")
        self.assertEqual(self.lines[i + 1:i + 4], ["  value 0 off", "  value -1 loud", "  value 44100 quiet"])

    def test_members_inherited_first_with_narrowing_in_place(self):
        i = self.lines.index("class alpha.kind_a id 102 concrete super alpha.holder")
        members = [line.split()[2] for line in self.lines[i + 1:i + 9]]
        self.assertEqual(members, ["managed_object_ID", "level", "gain", "title", "mode", "target", "items", "ping"])
        self.assertEqual(self.lines[i + 6],
                         "  to_one 24 target strong target=alpha.kind_a required transient traits=4")
        self.assertEqual(self.lines[i + 8],
                         "  operation 26 ping params=n:int32,who:object(alpha.thing),m:enum(alpha.mode),sizes:int32_array "
                         "traits=1")
        self.assertEqual(self.lines[i + 9], "  operation 27 pong params=- flush=ping traits=0")

    def test_narrowed_to_one_may_change_its_nullability_only_for_its_class(self):
        files = dict(BASE)
        files["alpha/members/things.yaml"] = files["alpha/members/things.yaml"].replace(
            "{name: target, target: kind_a}", "{name: target, target: kind_a, required: false}")
        lines = dump(load(self.write(files))).split("\n")
        kind_a = lines.index("class alpha.kind_a id 102 concrete super alpha.holder")
        self.assertEqual(lines[kind_a + 6], "  to_one 24 target strong target=alpha.kind_a nullable transient traits=4")
        thing = lines.index("class alpha.thing id 100 abstract super core.object")
        self.assertIn("  to_one 24 target strong target=alpha.thing required transient traits=4", lines[thing:kind_a])

    def test_redefined_attributes_stand_in_place_with_their_own_values(self):
        kind_a = "class alpha.kind_a id 102 concrete super alpha.holder"
        self.assertEqual(self.line_after(kind_a, "  attribute 20"),
                         "  attribute 20 level double max=100 transient traits=3")
        self.assertEqual(self.line_after(kind_a, "  attribute 21"),
                         "  attribute 21 gain float default=0.100000001 traits=3")
        # The superclass keeps its own definition.
        self.assertEqual(self.line_after("class alpha.holder id 101 concrete super alpha.thing", "  attribute 20"),
                         "  attribute 20 level double default=0.90000000000000002 min=0 max=4000 traits=3")

    def test_subclass_lists_follow_module_then_class_order(self):
        self.assertEqual(self.line_after("class alpha.thing id 100 abstract super core.object", "  subclasses"),
                         "  subclasses alpha.holder beta.late")
        self.assertEqual(self.line_after("class core.object id 10 abstract super -", "  subclasses"),
                         "  subclasses alpha.thing")

    def test_each_model_prints_its_own_modules_with_the_built_in_ones(self):
        self.assertNotIn("gamma", self.text)
        wire = dump(load(self.write(BASE)), "wire").split("\n")
        self.assertEqual([line for line in wire if line.startswith("module ")],
                         ["module core builtin", "module gamma"])
        self.assertEqual(wire[wire.index("class core.object id 10 abstract super -") + 1],
                         "  subclasses gamma.message")
        self.assertIn("class gamma.batch id 101 concrete super gamma.message default_constructor", wire)

    def test_text_ends_with_one_newline(self):
        self.assertTrue(self.text.endswith("\n") and not self.text.endswith("\n\n"))
        self.assertEqual(self.lines[0], "canonical-schema 1")


if __name__ == "__main__":
    unittest.main()
