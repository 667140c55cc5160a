"""The C++ emitter on the test schema: deterministic text, the files CMake
expects, names that compile, and the choices that depend on the data."""

import os
import unittest

from schemagen import emit_cpp
from schemagen.loader import load
from schemagen.validator import validate

TEST_SCHEMA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "schema", "test-schema")
REGISTRY = "quonta::test_schema::registerTestSchemaModules"


def emit():
    schema = load(TEST_SCHEMA)
    assert not validate(schema)
    emitter = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(TEST_SCHEMA, schema), REGISTRY,
                               seams=emit_cpp.read_reaction_seams(TEST_SCHEMA, schema))
    return schema, emitter.files()


class EmitCppTest(unittest.TestCase):
    def test_output_is_deterministic_and_lists_every_source(self):
        schema, first = emit()
        _, second = emit()
        self.assertEqual(first, second)
        sources = {p for p in first if p.endswith(".cpp")}
        self.assertEqual(sources, set(emit_cpp.source_list(schema, REGISTRY)))

    def test_hand_written_classes_get_no_generated_model_class(self):
        _, files = emit()
        self.assertIn("include/tst/GadgetBase.h", files)
        self.assertNotIn("include/tst/Gadget.h", files)
        self.assertIn("include/tst/SpecialGadget.h", files)
        # The empty class implements the handlers it inherits from generated bases only.
        special = files["include/tst/SpecialGadget.h"]
        self.assertNotIn("void reset(", special)
        part = files["include/tst/Part.h"]
        self.assertIn("setClassTraits(1)", part)

    def test_a_removed_file_rewrites_every_other_one(self):
        # Unchanged files keep their time stamps, unless a stale header went:
        # then everything that may have been built against it is new.
        import tempfile
        with tempfile.TemporaryDirectory() as out:
            files = {"include/a/A.h": "a\n", "src/a/A.cpp": "b\n"}
            self.assertEqual(emit_cpp.write_files(out, files), 2)
            self.assertEqual(emit_cpp.write_files(out, files), 0)
            with open(os.path.join(out, "include/a/Old.h"), "w") as f:
                f.write("old\n")
            self.assertEqual(emit_cpp.write_files(out, files), 2)
            self.assertFalse(os.path.exists(os.path.join(out, "include/a/Old.h")))
            self.assertEqual(emit_cpp.write_files(out, files), 0)

    def test_int32_storage_follows_the_declared_range(self):
        _, files = emit()
        thing = files["include/tst/ThingBase.h"]
        self.assertIn("int8_t mSmallCount", thing)
        self.assertIn("int16_t mMidCount", thing)
        self.assertIn("int32_t mCount", thing)

    def test_unordered_values_are_no_change_where_the_schema_says_so(self):
        schema = load(TEST_SCHEMA)
        thing = next(c for c in schema.all_classes() if c.qualified == "gadgets.thing")
        for mem in thing.members:
            if mem.name in ("gain", "curve"):
                mem.flags = mem.flags | {"unordered_is_same"}
        files = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(TEST_SCHEMA, schema), REGISTRY,
                                 seams=emit_cpp.read_reaction_seams(TEST_SCHEMA, schema)).files()
        source = files["src/gadgets/Classes0.cpp"]
        self.assertIn('#include "modrix/gen/UnorderedComparison.h"', source)
        self.assertIn("if (modrix::gen::isSameOrUnordered(mGain, value))", source)
        self.assertIn("if (modrix::core::NumericAttributeDefinition::isSameValue(mLevel, value))", source)

    def test_lists_of_a_hand_written_class_also_lend_its_generated_base(self):
        schema = load(TEST_SCHEMA)
        handwritten = dict(emit_cpp.read_handwritten(TEST_SCHEMA, schema))
        handwritten["gadgets.part"] = "tst/parts"
        files = emit_cpp.Emitter(schema, handwritten, REGISTRY,
                                 seams=emit_cpp.read_reaction_seams(TEST_SCHEMA, schema)).files()
        gadget = files["include/tst/GadgetBase.h"]
        self.assertIn("class PartBase;", gadget)
        self.assertIn("tst::PartBase* getPartsBaseAt(uint64_t index) const;", gadget)
        source = "".join(text for name, text in files.items() if name.startswith("src/gadgets/"))
        self.assertIn("tst::PartBase* GadgetBase::getPartsBaseAt(uint64_t index) const\n{\n"
                      "    return getPartsAt(index);\n}", source)
        # Lists of generated classes hand out the class itself only.
        self.assertNotIn("BaseAt(", emit()[1]["include/tst/GadgetBase.h"])

    def test_narrowed_members_get_an_overridable_factory(self):
        _, files = emit()
        self.assertIn("virtual modrix::core::OneToOneRelationshipDefinition* createBuddyDefinition();",
                      files["include/tst/GadgetBase.h"])
        self.assertIn("modrix::core::OneToOneRelationshipDefinition* createBuddyDefinition() override;",
                      files["include/tst/SpecialGadgetBase.h"])
        self.assertIn("friend class tst::SpecialGadgetClass;", files["include/tst/GadgetBase.h"])

    def test_redefined_attributes_get_their_own_definition_and_values(self):
        from schemagen import model as m
        schema = load(TEST_SCHEMA)
        special = next(c for c in schema.all_classes() if c.qualified == "gadgets.special_gadget")
        special.narrowings.append(m.Narrowing("gain", None, True, "test", {"default": None, "max": 2.0}))
        special.narrowings.append(m.Narrowing("title", None, None, "test", {}))
        self.assertEqual(validate(schema), [])
        files = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(TEST_SCHEMA, schema), REGISTRY,
                                 seams=emit_cpp.read_reaction_seams(TEST_SCHEMA, schema)).files()
        header = files["include/tst/SpecialGadgetBase.h"]
        self.assertIn("modrix::gen::fw::DoubleAttributeDefinition* createGainDefinition() override;", header)
        self.assertIn("using GainAttributeDefinition = ", header)
        self.assertIn("virtual modrix::gen::fw::DoubleAttributeDefinition* createGainDefinition();",
                      files["include/tst/ThingBase.h"])
        self.assertIn("friend class tst::SpecialGadgetClass;", files["include/tst/ThingBase.h"])
        source = next(text for path, text in files.items()
                      if path.endswith(".cpp") and "SpecialGadgetClass::createGainDefinition" in text)
        self.assertIn("return new GainAttributeDefinition(nullptr, nullptr, new base::core::Double(2.0));",
                      source)
        self.assertIn('return new TitleAttributeDefinition(true, base::core::String("hi \\"there\\""), '
                      'base::core::String(), 0, 2147483647);', source)
        gain = source[source.index("struct SpecialGadgetClass::GainMember"):]
        self.assertIn("static constexpr bool transient = true;", gain[:gain.index("};")])

    def test_string_members_lend_their_stored_text(self):
        _, files = emit()
        thing = files["include/tst/ThingBase.h"]
        self.assertIn("using TitleAttributeDefinition = modrix::gen::TextAttribute<TitleMember>;", thing)
        self.assertIn("using CountAttributeDefinition = modrix::gen::ScalarAttribute<CountMember, ", thing)

    def test_value_names_become_identifiers(self):
        self.assertEqual(emit_cpp.value_identifier("default"), "default_")
        self.assertEqual(emit_cpp.value_identifier("1_4"), "v1_4")
        self.assertEqual(emit_cpp.value_identifier("on"), "on")
        _, files = emit()
        self.assertIn("static SwitchState* const default_;", files["include/tst/SwitchState.h"])

    def test_texts_are_escaped_for_cpp(self):
        self.assertEqual(emit_cpp.cpp_string('a "b"\n'), '"a \\"b\\"\\n"')
        self.assertEqual(emit_cpp.cpp_string("\u00e4"), '"\\xc3""\\xa4"""')
        self.assertEqual(emit_cpp.cpp_number("int32", -2**31), "INT32_MIN")
        self.assertEqual(emit_cpp.cpp_number("float", 1), "1.0f")

    def test_reactions_call_the_module_seam_and_implement_their_handlers(self):
        _, files = emit()
        source = files["src/gadgets/Classes0.cpp"]
        self.assertIn('#include "tst/TestReactions.h"', source)
        self.assertIn("tst::reactions::Message message(*this, 0x40002582u);", source)
        # A handler with a reaction is the generated base's; the empty model
        # class owes only the one without.
        self.assertIn("    virtual void release();", files["include/tst/SensorBase.h"])
        special = files["include/tst/SpecialSensor.h"]
        self.assertIn("void wake() override {}", special)
        self.assertNotIn("release", special)

    def test_a_forward_and_a_message_post_in_that_order(self):
        import shutil
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(TEST_SCHEMA, root, dirs_exist_ok=True)
            path = os.path.join(root, "gadgets", "members", "things.yaml")
            with open(path) as f:
                text = f.read()
            old = "react: {forward: true}}"
            self.assertIn(old, text, "fixture text to replace")
            with open(path, "w") as f:
                f.write(text.replace(old, "react: {forward: true, message: 7}}"))
            schema = load(root)
            self.assertEqual(validate(schema), [])
            files = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(root, schema), REGISTRY,
                                     seams=emit_cpp.read_reaction_seams(root, schema)).files()
        source = "".join(text for path, text in files.items() if path.startswith("src/gadgets/Classes"))
        setter = source[source.index("::setVolume(double value)"):]
        setter = setter[:setter.index("\n}\n")]
        # Stored and forwarded when it changed; the message on every call.
        changed = setter.index("if (!(")
        forward = setter.index("message(*this, 0x40002582u);")
        message = setter.index("message(*this, 7u);")
        self.assertLess(changed, forward)
        self.assertLess(forward, message)
        self.assertNotIn("return;", setter)

    def test_engine_parts_are_answered_by_the_generated_base(self):
        schema = load(TEST_SCHEMA)
        parts = {"gadgets.gadget": {"processors": ("tst::GadgetProcessor", "tst/GadgetProcessor.h")},
                 "gadgets.part": {"nodes": ("tst::PartNode", "tst/PartNode.h")}}
        files = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(TEST_SCHEMA, schema), REGISTRY,
                                 seams=emit_cpp.read_reaction_seams(TEST_SCHEMA, schema), parts=parts).files()
        gadget = files["include/tst/GadgetBase.h"]
        self.assertIn("class ProcessorCreatorSingletonBase;", gadget)
        self.assertIn("    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;", gadget)
        self.assertIn("    tmo::core::EngineObjectNode* instantiateNode() override;", files["include/tst/PartBase.h"])
        source = "".join(text for path, text in files.items() if path.startswith("src/gadgets/Classes"))
        self.assertIn('#include "tst/GadgetProcessor.h"', source)
        self.assertIn("return engine::ProcessorCreatorSingleton<tst::GadgetProcessor>::getInstance();", source)
        self.assertIn('#include "tst/PartNode.h"', source)
        self.assertIn("return new tst::PartNode(this);", source)
        # Without the entries nothing of it is emitted.
        self.assertNotIn("getProcessorCreator", emit()[1]["include/tst/GadgetBase.h"])

    def test_engine_parts_name_classes_of_their_module(self):
        import shutil
        import tempfile
        with tempfile.TemporaryDirectory() as root:
            shutil.copytree(TEST_SCHEMA, root, dirs_exist_ok=True)
            with open(os.path.join(root, "gadgets", "engine_classes.yaml"), "a") as f:
                f.write("processors:\n  nothing_here: {class: tst::P, header: tst/P.h}\n")
            schema = load(root)
            with self.assertRaisesRegex(ValueError, "no such class"):
                emit_cpp.read_engine_parts(root, schema)

    def test_reactions_without_a_seam_are_refused(self):
        schema = load(TEST_SCHEMA)
        emitter = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(TEST_SCHEMA, schema), REGISTRY)
        with self.assertRaisesRegex(ValueError, "names a node seam"):
            emitter.files()


if __name__ == "__main__":
    unittest.main()
