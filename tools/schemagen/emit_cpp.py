"""C++ code of the schema modules.

Data in, text out: every file is a pure function of the validated schema
and the list of hand-written engine classes, written in a fixed order. Files
are rewritten only when their text changes, so a schema edit recompiles only
what it touches.

Per module (namespace from modules.yaml, folder from the namespace):
  include/<ns>/<Module>Module.h       the module object: one field per class
                                       object and per enum definition
  include/<ns>/<Enum>.h               enum value class and definition class
  include/<ns>/<Xxx>Base.h            class object XxxClass and generated base XxxBase
  include/<ns>/<Xxx>.h                the empty model class, unless hand-written
  src/<module>/Module.cpp, Enums.cpp, Classes<k>.cpp

Hand-written engine classes are listed per module in
schema/<module>/engine_classes.yaml (`handwritten: [schema names]`, or a
mapping from header folder to schema names); such a class lives in
<ns>/<Xxx>.h (or <folder>/<Xxx>.h) of the engine's model sources, derives from
XxxBase, calls setClassTraits with its own traits and implements the
handlers of the operations that the engine handles.

The same file names the engine's part of a class that the generated base
supplies: `processors` (an atom's processor class, whose creator the base's
getProcessorCreator answers) and `nodes` (an engine object's node class, which
the base's instantiateNode makes), each `schema name: {class, header}`.
"""

import dataclasses
import os

from . import model as m
from . import naming
from .loader import read_yaml
from .validator import class_index, conforms, effective_members, redefined

CLASSES_PER_SOURCE = 40

KEYWORDS = set("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public register
reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch template
this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile wchar_t
while xor xor_eq NULL EOF errno stdin stdout stderr linux unix major minor
""".split())

SCALAR_CPP = {"bool": "bool", "int32": "int32_t", "int64": "int64_t", "float": "float", "double": "double",
              "string": "base::core::String", "uuid": "base::core::UUID"}
ARRAY_ELEMENT = {"byte_array": "unsigned char", "bool_array": "bool", "int16_array": "short",
                 "int32_array": "int", "int64_array": "long long", "float_array": "float",
                 "double_array": "double", "string_array": "base::core::String"}
KIND_NAME = {"bool": "Bool", "int32": "Int32", "int64": "Int64", "float": "Float", "double": "Double",
             "string": "String", "uuid": "UUID", "enum": "Enum", "byte_array": "ByteArray",
             "bool_array": "BoolArray", "int16_array": "Int16Array", "int32_array": "Int32Array",
             "int64_array": "Int64Array", "float_array": "FloatArray", "double_array": "DoubleArray",
             "string_array": "StringArray"}
PARAM_CPP = {"bool": "bool", "int32": "int32_t", "int64": "int64_t", "float": "float", "double": "double",
             "string": "const base::core::String&", "byte_array": "const std::vector<unsigned char>&",
             "int32_array": "const std::vector<int>&", "double_array": "const std::vector<double>&"}
PARAM_UNBOX = {"bool": "bool", "int32": "int32_t", "int64": "int64_t", "float": "float", "double": "double",
               "string": "base::core::String", "byte_array": "std::vector<unsigned char>",
               "int32_array": "std::vector<int>", "double_array": "std::vector<double>"}
PARAM_KIND = {"bool": "boolType", "int32": "int32Type", "int64": "int64Type", "float": "floatType",
              "double": "doubleType", "string": "stringType", "object": "objectType",
              "byte_array": "byteArrayType", "int32_array": "int32ArrayType",
              "double_array": "doubleArrayType"}
OWNERSHIP = {"weak": "weak", "shared": "shared", "strong": "strong"}

# The framework's own classes: class object type, model class and header.
BUILTIN = {
    "core.object": ("modrix::core::ObjectClassDefinition", "modrix::core::ModelObject", "modrix/core/ModelObject.h"),
}


def value_identifier(name):
    ident = name
    if ident[:1].isdigit():
        ident = "v" + ident
    if ident in KEYWORDS:
        ident += "_"
    return ident


def cpp_string(text):
    out = ['"']
    for ch in text:
        o = ord(ch)
        if ch in '\\"':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\r":
            out.append("\\r")
        elif o < 0x20 or o == 0x7f:
            out.append(f"\\x{o:02x}\"\"")
        elif o < 0x80:
            out.append(ch)
        else:
            out.append("".join(f"\\x{b:02x}\"\"" for b in ch.encode("utf-8")))
    out.append('"')
    return "".join(out)


def cpp_number(type_, v):
    if type_ == "int32":
        v = int(v)
        return "INT32_MIN" if v == m.INT32_MIN else str(v)
    if type_ == "int64":
        v = int(v)
        return "INT64_MIN" if v == -2**63 else f"INT64_C({v})"
    if type_ == "float":
        r = repr(float(v))
        return r + "f" if ("." in r or "e" in r) else r + ".0f"
    if type_ == "double":
        r = repr(float(v))
        return r if ("." in r or "e" in r) else r + ".0"
    raise ValueError(type_)


class Emitter:
    def __init__(self, schema, handwritten, registry_function, model=m.DEFAULT_MODEL, seams=None,
                 parts=None):
        self.schema = schema
        # Per qualified class, {"processors"|"nodes": (C++ class, header)}
        # (engine_classes.yaml): what the generated base answers.
        self.parts = parts or {}
        # Per module, the header and namespace of the node seam that
        # generated reactions call (engine_classes.yaml, "reactions").
        self.seams = seams or {}
        self.model_modules = schema.modules_of(model)
        self.classes = class_index(schema)
        self.enums = {e.qualified: e for e in schema.all_enums()}
        self.modules = {mod.name: mod for mod in schema.modules}
        # Qualified names of the hand-written classes; a mapping also gives
        # each one's header folder (None: the module's namespace folder).
        self.handwritten = handwritten
        self.header_folders = handwritten if isinstance(handwritten, dict) else {}
        self.registry_function = registry_function
        self.subclasses = {q: [] for q in self.classes}
        for cls in schema.all_classes():
            if cls.superclass:
                self.subclasses[cls.superclass].append(cls)
        # Members that some subclass narrows get an overridable factory.
        self.narrowed = set()
        for cls in schema.all_classes():
            for n in cls.narrowings:
                owner = self.declaring_class(cls, n.name)
                self.narrowed.add((owner.qualified, n.name))

    # --- names -------------------------------------------------------------

    def ns(self, module_name):
        return self.modules[module_name].namespace

    def ns_path(self, module_name):
        return self.ns(module_name).replace("::", "/")

    def module_class(self, module_name):
        return naming.upper_camel(module_name) + "Module"

    def q_module_class(self, module_name):
        return f"{self.ns(module_name)}::{self.module_class(module_name)}"

    def q_model(self, q):
        if q in BUILTIN:
            return BUILTIN[q][1]
        cls = self.classes[q]
        return f"{self.ns(cls.module)}::{naming.model_class(cls)}"

    def q_class_object(self, q):
        if q in BUILTIN:
            return BUILTIN[q][0]
        cls = self.classes[q]
        return f"{self.ns(cls.module)}::{naming.class_object(cls)}"

    def q_base(self, cls):
        return f"{self.ns(cls.module)}::{naming.base_class(cls)}"

    def model_header(self, q):
        if q in BUILTIN:
            return BUILTIN[q][2]
        cls = self.classes[q]
        folder = self.header_folders.get(q) or self.ns_path(cls.module)
        return f"{folder}/{naming.model_class(cls)}.h"

    def base_header(self, cls):
        return f"{self.ns_path(cls.module)}/{naming.base_class(cls)}.h"

    def enum_header(self, q):
        e = self.enums[q]
        return f"{self.ns_path(e.module)}/{naming.enum_value_class(e)}.h"

    def q_enum_value(self, q):
        e = self.enums[q]
        return f"{self.ns(e.module)}::{naming.enum_value_class(e)}"

    def q_enum_definition(self, q):
        e = self.enums[q]
        return f"{self.ns(e.module)}::{naming.enum_definition(e)}"

    def class_field(self, q, context=None):
        """Expression for the class object of q, read from its module;
        the framework's root class through the model of module `context`."""
        if q == "core.object":
            return f"modrix::gen::coreObjectClass({self.q_module_class(context)}::instance)"
        cls = self.classes[q]
        return (f"{self.q_module_class(cls.module)}::instance->"
                f"{naming.lower_camel(cls.name)}Class.get()")

    def enum_field(self, q):
        e = self.enums[q]
        return f"{self.q_module_class(e.module)}::instance->{naming.lower_camel(e.name)}Definition.get()"

    def declaring_class(self, cls, member_name):
        level = cls
        while level is not None:
            for mem in level.members:
                if mem.name == member_name:
                    return level
            level = self.classes.get(level.superclass) if level.superclass else None
        raise KeyError(member_name)

    def find_member(self, cls, member_name):
        owner = self.declaring_class(cls, member_name)
        return owner, next(mem for mem in owner.members if mem.name == member_name)

    def redefined_attribute(self, cls, n):
        """An attribute as cls's narrowing n re-declares it, on top of what
        the superclasses made of it."""
        inherited = effective_members(self.classes[cls.superclass], self.classes)
        return redefined(next(mem for mem in inherited if mem.name == n.name), n)

    # --- helpers -----------------------------------------------------------

    @staticmethod
    def supply_publish(mem):
        # An enum attribute publishes through its definition only where the
        # engine publishes it.
        if mem.type == "enum":
            return "publish" in mem.engine and (mem.traits & 2) != 0
        return (mem.traits & 2) != 0

    @staticmethod
    def supply_apply(mem):
        return (mem.traits & 2) != 0 or "set" in mem.engine

    @staticmethod
    def has_setter(mem):
        """Whether the generated base declares the member's setter: the
        framework's apply needs it, and so does a node reaction."""
        return Emitter.has_set(mem) or (mem.react is not None and mem.kind in (m.ATTRIBUTE, m.TO_ONE))

    @staticmethod
    def has_set(mem):
        if mem.kind == m.ATTRIBUTE:
            return Emitter.supply_apply(mem) or mem.type == "enum"
        if mem.kind == m.TO_ONE:
            return "set" in mem.engine or "settable" in mem.flags
        return False

    def field_type(self, mem):
        if mem.kind == m.ATTRIBUTE:
            if mem.type == "int32":
                bits = naming.int32_storage_bits(mem.minimum, mem.maximum)
                return f"int{bits}_t"
            if mem.type == "enum":
                return self.q_enum_value(mem.enum) + "*"
            if mem.type in ARRAY_ELEMENT:
                return f"std::vector<{ARRAY_ELEMENT[mem.type]}>"
            return SCALAR_CPP[mem.type]
        target = self.q_model(mem.target)
        ref = (f"modrix::core::WeakRef<{target}>" if mem.ownership == "weak" else f"base::core::SmartPtr<{target}>")
        if mem.kind == m.TO_ONE:
            return ref
        return f"std::vector<{ref}>"

    def value_type(self, mem):
        if mem.type == "enum":
            return self.q_enum_value(mem.enum) + "*"
        if mem.type in ARRAY_ELEMENT:
            return f"std::vector<{ARRAY_ELEMENT[mem.type]}>"
        return SCALAR_CPP[mem.type]

    def in_type(self, mem):
        v = self.value_type(mem)
        if mem.type in ("string", "uuid") or mem.type in ARRAY_ELEMENT:
            return f"const {v}&"
        return v

    def framework_field_type(self, mem):
        if mem.kind == m.ATTRIBUTE:
            return f"modrix::gen::fw::{KIND_NAME[mem.type]}AttributeDefinition"
        if mem.kind == m.TO_ONE:
            return "modrix::core::OneToOneRelationshipDefinition"
        if mem.kind == m.TO_MANY:
            return "modrix::core::OneToManyRelationshipDefinition"
        return "modrix::core::OperationDefinition"

    def own_members(self, cls):
        return [] if self.modules[cls.module].builtin else cls.members

    def param_decl(self, p):
        if p.type == "object":
            return f"{self.q_model(p.target)}* {naming.lower_camel(p.name)}"
        if p.type == "enum":
            return f"{self.q_enum_value(p.enum)}* {naming.lower_camel(p.name)}"
        return f"{PARAM_CPP[p.type]} {naming.lower_camel(p.name)}"

    def pending_handlers(self, cls):
        """Handled operations of cls and its generated ancestors up to the
        nearest hand-written one: the pure handlers an empty class must
        implement."""
        ops, level = [], cls
        first = True
        reacted = set()  # handled by a generated reaction at this level or below
        while level is not None and level.qualified not in BUILTIN:
            if not first and level.qualified in self.handwritten:
                break
            first = False
            reacted |= {r.member for r in level.reacts}
            ops = [mem for mem in self.own_members(level)
                   if mem.kind == m.OPERATION and "handled" in mem.engine and mem.react is None
                   and mem.name not in reacted] + ops
            level = self.classes.get(level.superclass) if level.superclass else None
            if level is not None and self.modules[level.module].builtin:
                break
        return ops

    # --- enums -------------------------------------------------------------

    def enum_header_text(self, e):
        vc, dc = naming.enum_value_class(e), naming.enum_definition(e)
        lines = [
            "#pragma once", "", "// Generated from the schema; do not edit.", "",
            "#include <cstdint>", "",
            '#include "modrix/core/EnumDefinition.h"',
            '#include "modrix/core/EnumValue.h"', "",
            f"namespace {self.ns(e.module)} {{", "",
            f'// "{e.qualified}" (enum id {e.id}): one shared value object per value.',
            f"class {vc} final : public modrix::core::EnumValue {{",
            "public:",
            f"    {vc}(const char* name, int32_t ordinal);",
            "",
            "    // Any thread.",
            "    base::core::String getEnumName() const override;",
            "    int32_t getEnumTypeId() const override;",
            "",
            "    // The values in declaration order, made before main and never freed.",
        ]
        for name, ordinal in e.values:
            lines.append(f"    static {vc}* const {value_identifier(name)};")
        lines += [
            "};", "",
            "// The definition; made once by the module's constructor.",
            f"class {dc} final : public modrix::core::EnumDefinition {{",
            "public:",
            f"    {dc}();",
            "};", "",
            f"}} // namespace {self.ns(e.module)}", "",
        ]
        return "\n".join(lines)

    def enums_source_text(self, mod):
        lines = ["// Generated from the schema; do not edit.", ""]
        for e in mod.enums:
            lines.append(f'#include "{self.enum_header(e.qualified)}"')
        lines += ["", f"namespace {mod.namespace} {{", ""]
        for e in mod.enums:
            vc, dc = naming.enum_value_class(e), naming.enum_definition(e)
            lines += [
                f"{vc}::{vc}(const char* name, int32_t ordinal) : EnumValue(base::core::String(name), ordinal) {{}}",
                "",
                f"base::core::String {vc}::getEnumName() const",
                "{",
                f"    return base::core::String({cpp_string(e.qualified)});",
                "}", "",
                f"int32_t {vc}::getEnumTypeId() const",
                "{",
                f"    return {e.id};",
                "}", "",
            ]
            for name, ordinal in e.values:
                lines.append(f"{vc}* const {vc}::{value_identifier(name)} = "
                             f"new {vc}({cpp_string(name)}, {cpp_number('int32', ordinal)});")
            lines += ["", f"{dc}::{dc}() : EnumDefinition(base::core::String({cpp_string(e.name)}), {e.id})", "{"]
            for name, _ in e.values:
                lines.append(f"    addValue({vc}::{value_identifier(name)});")
            lines += ["}", ""]
        lines += [f"}} // namespace {mod.namespace}", ""]
        return "\n".join(lines)

    # --- module ------------------------------------------------------------

    def module_header_text(self, mod):
        mc = self.module_class(mod.name)
        lines = [
            "#pragma once", "", "// Generated from the schema; do not edit.", "",
            '#include "base/core/SmartPtr.h"',
            '#include "modrix/core/Model.h"',
            '#include "modrix/core/ModuleDefinition.h"', "",
            f"namespace {mod.namespace} {{", "",
        ]
        for cls in mod.classes:
            lines.append(f"class {naming.class_object(cls)};")
        for e in mod.enums:
            lines.append(f"class {naming.enum_definition(e)};")
        lines += [
            "",
            f'// The schema module "{mod.name}": one field per class object and per enum',
            "// definition, in registration order. Generated code reads class objects and",
            "// enum definitions from these fields through `instance`, never by name.",
            "//",
            "// Life cycle: `ensureRegistered` creates the module once per process life of",
            "// the module (after the modules it uses), adds it to the model and links it:",
            "// used modules, every superclass, then every class's members. The model's",
            "// reference keeps it; its destructor clears `instance`.",
            f"class {mc} final : public modrix::core::ModuleDefinition {{",
            "public:",
            f"    {mc}();",
            f"    ~{mc}() override;",
            "",
            "    // Start-up thread. Registers the module with `model` unless it exists.",
            "    static void ensureRegistered(modrix::core::Model& model);",
            "    // Start-up thread, once, after the model has added the module.",
            "    void link();",
            "",
            "    // The single module; null before registration and after destruction.",
            f"    static {mc}* instance;",
            "",
        ]
        for cls in mod.classes:
            lines.append(f"    base::core::SmartPtr<{naming.class_object(cls)}> "
                         f"{naming.lower_camel(cls.name)}Class;")
        for e in mod.enums:
            lines.append(f"    base::core::SmartPtr<{naming.enum_definition(e)}> "
                         f"{naming.lower_camel(e.name)}Definition;")
        lines += ["};", "", f"}} // namespace {mod.namespace}", ""]
        return "\n".join(lines)

    def module_source_text(self, mod):
        mc = self.module_class(mod.name)
        lines = ["// Generated from the schema; do not edit.", "",
                 f'#include "{self.ns_path(mod.name)}/{mc}.h"', ""]
        for cls in mod.classes:
            lines.append(f'#include "{self.base_header(cls)}"')
        for e in mod.enums:
            lines.append(f'#include "{self.enum_header(e.qualified)}"')
        for used in mod.uses:
            if not self.modules[used].builtin:
                lines.append(f'#include "{self.ns_path(used)}/{self.module_class(used)}.h"')
        lines += ['#include "modrix/core/CoreModuleDefinition.h"', "",
                  f"namespace {mod.namespace} {{", "",
                  f"{mc}* {mc}::instance = nullptr;", "",
                  f"{mc}::{mc}() : ModuleDefinition(base::core::String({cpp_string(mod.name)}))",
                  "{", "    instance = this;",
                  "    // A failure leaves no instance behind; the fields release what was made.",
                  "    try {"]
        for cls in mod.classes:
            f = naming.lower_camel(cls.name) + "Class"
            lines += [f"        {f} = new {naming.class_object(cls)}();", f"        addClass({f}.get());"]
        for e in mod.enums:
            f = naming.lower_camel(e.name) + "Definition"
            lines += [f"        {f} = new {naming.enum_definition(e)}();", f"        addType({f}.get());"]
        lines += ["    } catch (...) {", "        instance = nullptr;", "        throw;", "    }", "}", "", f"{mc}::~{mc}()", "{", "    instance = nullptr;"]
        for e in reversed(mod.enums):
            lines.append(f"    {naming.lower_camel(e.name)}Definition = nullptr;")
        for cls in reversed(mod.classes):
            lines.append(f"    {naming.lower_camel(cls.name)}Class = nullptr;")
        lines += ["}", "", f"void {mc}::ensureRegistered(modrix::core::Model& model)", "{",
                  "    if (instance) {", "        return;", "    }"]
        for used in mod.uses:
            if not self.modules[used].builtin:
                lines.append(f"    {self.q_module_class(used)}::ensureRegistered(model);")
        lines += [f"    base::core::SmartPtr<{mc}> module(new {mc}());",
                  "    model.addModule(module.get());",
                  "    module->link();", "}", "",
                  f"void {mc}::link()", "{", "    modrix::core::Model* model = getModel();"]
        for used in mod.uses:
            if self.modules[used].builtin:
                lines.append("    addRequiredModule(model->getCoreModule());")
            else:
                lines.append(f"    addRequiredModule(model->getModule(base::core::String({cpp_string(used)})));")
        if mod.classes:
            lines += ["    for (const base::core::SmartPtr<modrix::core::ClassDefinition>& c : getClasses()) {",
                      "        static_cast<modrix::core::ObjectClassDefinition*>(c.get())->linkSuperclass();",
                      "    }",
                      "    for (const base::core::SmartPtr<modrix::core::ClassDefinition>& c : getClasses()) {",
                      "        static_cast<modrix::core::ObjectClassDefinition*>(c.get())->defineProperties();",
                      "    }"]
        else:
            lines.append("    (void)model;")
        lines += ["}", "", f"}} // namespace {mod.namespace}", ""]
        return "\n".join(lines)

    def registry_text(self):
        ns, fn = self.registry_function.rsplit("::", 1)
        header = ["#pragma once", "", "// Generated from the schema; do not edit.", "",
                  '#include "modrix/core/Model.h"', "", f"namespace {ns} {{", "",
                  "// Start-up thread. Registers every schema module with `model`, in",
                  "// registration order; modules registered before are left alone.",
                  f"void {fn}(modrix::core::Model& model);", "", f"}} // namespace {ns}", ""]
        src = ["// Generated from the schema; do not edit.", ""]
        for mod in self.model_modules:
            if not mod.builtin:
                src.append(f'#include "{self.ns_path(mod.name)}/{self.module_class(mod.name)}.h"')
        src += ["", f"namespace {ns} {{", "", f"void {fn}(modrix::core::Model& model)", "{"]
        for mod in self.model_modules:
            if not mod.builtin:
                src.append(f"    {self.q_module_class(mod.name)}::ensureRegistered(model);")
        src += ["}", "", f"}} // namespace {ns}", ""]
        return "\n".join(header), "\n".join(src)

    # --- classes -----------------------------------------------------------

    def base_header_text(self, cls):
        ns = self.ns(cls.module)
        xc, xb, x = naming.class_object(cls), naming.base_class(cls), naming.model_class(cls)
        sup = cls.superclass
        members = self.own_members(cls)
        includes = {"cstdint", "vector"}
        local = {'"modrix/gen/GeneratedMembers.h"', f'"{self.model_header(sup)}"'}
        forward = {}  # namespace -> set of class names

        def fwd(q):
            if q in BUILTIN:
                return
            c = self.classes[q]
            forward.setdefault(self.ns(c.module), set()).add(naming.model_class(c))

        for mem in members:
            if mem.kind == m.ATTRIBUTE and mem.type == "enum":
                local.add(f'"{self.enum_header(mem.enum)}"')
            if mem.kind in (m.TO_ONE, m.TO_MANY):
                fwd(mem.target)
            if self.lends_generated_base(mem):
                c = self.classes[mem.target]
                forward.setdefault(self.ns(c.module), set()).add(naming.base_class(c))
            if mem.kind == m.OPERATION:
                for p in mem.params:
                    if p.type == "object":
                        fwd(p.target)
                    if p.type == "enum":
                        local.add(f'"{self.enum_header(p.enum)}"')
        lines = ["#pragma once", "", "// Generated from the schema; do not edit.", ""]
        lines += [f"#include <{i}>" for i in sorted(includes)] + [""]
        lines += [f"#include {i}" for i in sorted(local)] + [""]
        for sub in self.narrowing_classes(cls):
            forward.setdefault(self.ns(sub.module), set()).add(naming.class_object(sub))
        if "processors" in self.parts.get(cls.qualified, {}):
            forward.setdefault("engine", set()).add("ProcessorCreatorSingletonBase")
        for fns in sorted(forward):
            lines.append(f"namespace {fns} {{")
            lines += [f"class {n};" for n in sorted(forward[fns])]
            lines.append("}")
        lines += ["", f"namespace {ns} {{", "", f"class {xb};", ""]

        # Class object.
        traits = []
        lines += [
            f'// The class object of "{cls.qualified}" (class id {cls.id}'
            + (", abstract" if cls.abstract else "") + ").",
            f"class {xc} : public {self.q_class_object(sup)} {{",
            "public:",
            f"    {xc}();",
            "",
            "    bool isAbstract() const override;",
            "    modrix::core::ModelObject* newInstance() override;",
        ]
        if cls.default_constructor:
            lines += ["    bool hasDefaultConstructor() const override;",
                      "    base::core::SmartPtr<modrix::core::ModelObject> newDefaultInstance() override;"]
        lines += [
            "    void linkSuperclass() override;",
            "    void defineProperties() override;",
        ]
        for n in cls.narrowings:
            owner, mem = self.find_member(cls, n.name)
            lines.append(f"    {self.framework_field_type(mem)}* "
                         f"create{naming.upper_camel(mem.name)}Definition() override;")
        if members or cls.narrowings:
            lines += ["", "    // Member descriptors and the definition classes made from them."]
        for mem in members:
            un = naming.upper_camel(mem.name)
            lines.append(f"    struct {un}Member;")
            lines.append(f"    using {naming.member_definition(mem)} = {self.definition_template(mem, un + 'Member')};")
        for n in cls.narrowings:
            owner, mem = self.find_member(cls, n.name)
            un = naming.upper_camel(mem.name)
            lines.append(f"    struct {un}Member;")
            lines.append(f"    using {naming.member_definition(mem)} = {self.definition_template(mem, un + 'Member')};")
        if members:
            lines += ["", "    // Factories, one per own member."]
            for mem in members:
                virt = "virtual " if (cls.qualified, mem.name) in self.narrowed else ""
                lines.append(f"    {virt}{self.framework_field_type(mem)}* "
                             f"create{naming.upper_camel(mem.name)}Definition();")
            lines += ["", "    // This class object's definitions of its own members (inherited ones",
                      "    // are held in the superclass's fields)."]
            for mem in members:
                lines.append(f"    base::core::SmartPtr<{self.framework_field_type(mem)}> "
                             f"{naming.lower_camel(mem.name)}Definition;")
        lines += ["", "protected:", f"    {xc}(const base::core::String& name, int32_t classId);", "};", ""]

        # Generated base.
        mtraits = self.model_traits(cls)
        lines += [
            f"// The generated base of {x}: storage and accessors of the members that",
            f'// "{cls.qualified}" declares.',
            f"class {xb} : public {self.q_model(sup)} {{",
            "public:",
            f"    {xb}();",
            f"    ~{xb}() override;",
            "",
            "    // Any thread. The class object, from the module.",
            "    modrix::core::ClassDefinition* getClassDefinition() const override;",
        ]
        parts = self.parts.get(cls.qualified, {})
        if "processors" in parts:
            lines += [f"    // Any thread. The process-wide creator of {parts['processors'][0]}.",
                      "    engine::ProcessorCreatorSingletonBase* getProcessorCreator() override;"]
        if "nodes" in parts:
            lines += [f"    // Object manager thread. A new {parts['nodes'][0]} for this object.",
                      "    tmo::core::EngineObjectNode* instantiateNode() override;"]
        lines.append("")
        if members:
            lines.append("    // Accessors; object manager thread.")
        for mem in members:
            lines += self.accessor_decls(mem)
        if cls.reacts:
            lines += ["", "    // Inherited accessors with this class's node reactions."]
            lines += self.inherited_reaction_decls(cls)
        lines += ["", "protected:", f"    friend class {xc};"]
        for sub in self.narrowing_classes(cls):
            lines.append(f"    friend class {self.q_class_object(sub.qualified)};")
        lines.append("")
        rels = [mem for mem in members if mem.kind in (m.TO_ONE, m.TO_MANY)]
        if rels:
            lines.append("    // The relationship member instances, made on first use.")
        for mem in rels:
            lines.append(f"    {self.member_instance_type(mem)}& {naming.lower_camel(mem.name)}Member();")
        if rels:
            lines.append("")
        for mem in members:
            if mem.kind == m.OPERATION:
                continue
            fname = "m" + naming.upper_camel(mem.name)
            init = ""
            if mem.kind == m.ATTRIBUTE and mem.type in ("bool",):
                init = " = false"
            elif mem.kind == m.ATTRIBUTE and mem.type in ("int32", "int64", "float", "double"):
                init = " = 0"
            elif mem.kind == m.ATTRIBUTE and mem.type == "enum":
                init = " = nullptr"
            lines.append(f"    {self.field_type(mem)} {fname}{init};")
            if mem.kind in (m.TO_ONE, m.TO_MANY):
                lines.append(f"    modrix::core::RelationshipSlot<{self.member_instance_type(mem)}> {fname}Member;")
            if mem.kind == m.TO_ONE and "movable" in mem.flags:
                lines.append(f"    // Set while the target is being taken out for a move.")
                lines.append(f"    bool {fname}Moving = false;")
        lines += ["};", "", f"}} // namespace {ns}", ""]
        return "\n".join(lines)

    def member_instance_type(self, mem):
        if mem.kind == m.TO_ONE:
            return "modrix::core::OneToOneRelationship"
        return "modrix::core::OneToManyRelationship"

    def narrowing_classes(self, cls):
        """Classes that narrow a member that cls declares."""
        out = []
        own = {mem.name for mem in self.own_members(cls)}
        for c in self.schema.all_classes():
            if any(n.name in own and self.declaring_class(c, n.name) is cls for n in c.narrowings):
                out.append(c)
        return out

    def model_traits(self, cls):
        bits = {"notified_of_attached_descendants": 1, "makes_processor": 2, "per_voice": 4}
        return sum(bits[t] for t in cls.traits)

    def definition_template(self, mem, desc):
        if mem.kind == m.ATTRIBUTE:
            k = KIND_NAME[mem.type]
            if mem.type == "enum":
                return f"modrix::gen::EnumAttribute<{desc}>"
            fw = f"modrix::gen::fw::{k}AttributeDefinition"
            holder = f"modrix::gen::fw::{k}Attribute"
            if mem.type in ARRAY_ELEMENT:
                return f"modrix::gen::ArrayAttribute<{desc}, {fw}, {holder}>"
            if mem.type == "string":
                return f"modrix::gen::TextAttribute<{desc}>"
            if mem.type == "uuid" and mem.has_default:
                fw = "modrix::gen::ZeroDefaultUUIDAttributeDefinition"
            return f"modrix::gen::ScalarAttribute<{desc}, {fw}, {holder}, {SCALAR_CPP[mem.type]}>"
        if mem.kind == m.TO_ONE:
            if "movable" in mem.flags:
                return f"modrix::gen::MovableToOneRelationship<{desc}>"
            return f"modrix::gen::ToOneRelationship<{desc}>"
        if mem.kind == m.TO_MANY:
            return f"modrix::gen::ToManyRelationship<{desc}>"
        return f"modrix::gen::Operation<{desc}>"

    def lends_generated_base(self, mem):
        """Whether a list hands out its items also as their generated base
        (`get<Items>BaseAt`): lists of a hand-written class, whose header
        lies in an engine area that code reading the list may lie below."""
        return mem.kind == m.TO_MANY and mem.target not in BUILTIN and mem.target in self.handwritten

    def accessor_decls(self, mem):
        n = naming.accessor_stem(mem)
        f = "m" + naming.upper_camel(mem.name)
        out = []
        if mem.kind == m.ATTRIBUTE:
            v, i = self.value_type(mem), self.in_type(mem)
            ret = i if mem.type in ("string", "uuid") or mem.type in ARRAY_ELEMENT else v
            if mem.type == "int32":
                out.append(f"    int32_t get{n}() const {{ return {f}; }}")
            else:
                out.append(f"    {ret} get{n}() const {{ return {f}; }}")
            if "publish" in mem.engine:
                out.append(f"    virtual void publish{n}({i} value);")
            if self.has_setter(mem):
                out.append(f"    virtual void set{n}({i} value);")
        elif mem.kind == m.TO_ONE:
            t = self.q_model(mem.target)
            out.append(f"    {t}* get{n}() const;")
            if self.has_setter(mem):
                out.append(f"    virtual void set{n}({t}* target);")
        elif mem.kind == m.TO_MANY:
            t = self.q_model(mem.target)
            out += [f"    virtual uint64_t get{n}Count() const {{ return {f}.size(); }}",
                    f"    virtual {t}* get{n}At(uint64_t index) const;",
                    f"    virtual uint64_t indexIn{n}(const {t}* item) const;"]
            if self.lends_generated_base(mem):
                # For the engine's areas below the hand-written item class.
                out.append(f"    {self.q_base(self.classes[mem.target])}* get{n}BaseAt(uint64_t index) const;")
            if "fixed" in mem.flags:
                # Fixed once the object exists: read accessors only, and the
                # definition keeps the framework's refusal of edits.
                return out
            out += [f"    virtual void insertInto{n}({t}* item, uint64_t index);",
                    f"    virtual void removeFrom{n}({t}* item, uint64_t index, bool releasing);",
                    f"    virtual void clear{n}();"]
        else:
            params = ", ".join(self.param_decl(p) for p in mem.params)
            name = naming.lower_camel(mem.name)
            if "handled" in mem.engine and mem.react is not None:
                out.append(f"    virtual void {name}({params});")
            elif "handled" in mem.engine:
                out.append(f"    virtual void {name}({params}) = 0;")
            else:
                # A send stub; the engine's class may add to it (and must
                # then call it).
                out.append(f"    virtual void {name}({params});")
        return out

    def member_descriptor(self, cls, mem, narrowing=None):
        """The descriptor struct text of an own member or of a narrowing."""
        if narrowing is not None and mem.kind == m.ATTRIBUTE:
            mem = self.redefined_attribute(cls, narrowing)
        xc = naming.class_object(cls)
        un = naming.upper_camel(mem.name)
        owner = self.declaring_class(cls, mem.name)
        ob = naming.base_class(owner)
        q_ob = self.q_base(owner)
        f = "m" + un
        transient = mem.transient
        target = mem.target
        required = "required" in mem.flags
        if narrowing is not None:
            target = narrowing.target or mem.target
            if narrowing.transient is not None:
                transient = narrowing.transient
            if narrowing.required is not None:
                required = narrowing.required
        lines = [f"struct {xc}::{un}Member {{",
                 f"    using Object = {q_ob};",
                 f"    static constexpr const char* name = {cpp_string(mem.name)};",
                 f"    static constexpr int32_t id = {mem.id};",
                 f"    static constexpr bool transient = {'true' if transient else 'false'};",
                 f"    static constexpr uint8_t traits = {mem.traits};",
                 f"    static modrix::core::ClassDefinition* declaringClass() {{ return "
                 f"{self.class_field(owner.qualified)}; }}"]
        if mem.kind == m.ATTRIBUTE:
            lines += [f"    static constexpr bool supplyPublish = {str(self.supply_publish(mem)).lower()};",
                      f"    static constexpr bool supplyApply = {str(self.supply_apply(mem)).lower()};",
                      f"    static auto& field(Object& o) {{ return o.{f}; }}"]
            if self.supply_apply(mem):
                arg = self.in_type(mem)
                lines.append(f"    static void set(Object& o, {arg} v) {{ o.set{naming.accessor_stem(mem)}(v); }}")
            if mem.type == "enum":
                lines += [f"    using ValueClass = {self.q_enum_value(mem.enum)};",
                          f"    static modrix::core::EnumDefinition* enumDefinition() {{ return "
                          f"{self.enum_field(mem.enum)}; }}",
                          f"    static constexpr bool hasDefault = {'true' if mem.has_default else 'false'};",
                          f"    static constexpr int32_t defaultOrdinal = {self.enum_default_ordinal(mem)};"]
        elif mem.kind in (m.TO_ONE, m.TO_MANY):
            t = self.q_model(mem.target)
            lines += [f"    using Target = {t};",
                      f"    static constexpr modrix::gen::Ownership ownership = "
                      f"modrix::gen::Ownership::{OWNERSHIP[mem.ownership]};",
                      f"    static modrix::core::ClassDefinition* targetClass() {{ return "
                      f"{self.class_field(target, cls.module)}; }}",
                      f"    static auto& field(Object& o) {{ return o.{f}; }}",
                      f"    static auto& member(Object& o) {{ return o.{naming.lower_camel(mem.name)}Member(); }}"]
            if mem.kind == m.TO_ONE:
                lines += [f"    static constexpr bool nullable = {'false' if required else 'true'};",
                          f"    static constexpr bool settable = {'true' if 'settable' in mem.flags else 'false'};",
                          f"    static constexpr bool supplyApply = {'true' if self.has_set(mem) else 'false'};"]
                if self.has_set(mem):
                    lines.append(f"    static void set(Object& o, Target* t) {{ o.set{naming.accessor_stem(mem)}(t); }}")
                if "movable" in mem.flags:
                    lines.append(f"    static bool& moving(Object& o) {{ return o.{f}Moving; }}")
            else:
                lines.append(f"    static constexpr const char* item = {cpp_string(mem.item)};")
                if "fixed" in mem.flags:
                    lines.append("    static constexpr bool editable = false;")
                else:
                    lines += ["    static constexpr bool editable = true;",
                          f"    static void insert(Object& o, Target* t, uint64_t i) {{ o.insertInto{un}(t, i); }}",
                          f"    static void remove(Object& o, Target* t, uint64_t i, bool r) "
                          f"{{ o.removeFrom{un}(t, i, r); }}",
                          f"    static void clear(Object& o) {{ o.clear{un}(); }}"]
        else:
            lines.append("    static void addParameters(modrix::core::OperationDefinition& operation)")
            lines.append("    {")
            for p in mem.params:
                if p.type == "object":
                    lines.append(f"        operation.addParameter(new modrix::gen::Param({cpp_string(p.name)}, "
                                 f"modrix::gen::ParamType::objectType, [] {{ return "
                                 f"static_cast<modrix::core::ClassDefinition*>({self.class_field(p.target, cls.module)}); }}));")
                elif p.type == "enum":
                    lines.append(f"        operation.addParameter(new modrix::gen::Param({cpp_string(p.name)}, [] {{ "
                                 f"return static_cast<modrix::core::EnumDefinition*>({self.enum_field(p.enum)}); }}));")
                else:
                    lines.append(f"        operation.addParameter(new modrix::gen::Param({cpp_string(p.name)}, "
                                 f"modrix::gen::ParamType::{PARAM_KIND[p.type]}));")
            lines.append("    }")
            lines.append("    static void invoke(Object& o, const modrix::core::ObjectList& arguments)")
            lines.append("    {")
            # Both kinds unbox and call the object's method: a handled one
            # runs the handler, a sent one its send stub, so a peer's call is
            # passed back unchanged; an argument of the wrong kind, enum or
            # class is refused before anything runs.
            args = []
            for i, p in enumerate(mem.params):
                if p.type == "object":
                    args.append(f"modrix::gen::unboxObject<{self.q_model(p.target)}>(arguments, {i})")
                elif p.type == "enum":
                    args.append(f"modrix::gen::unboxEnum<{self.q_enum_value(p.enum)}>(arguments, {i})")
                else:
                    args.append(f"modrix::gen::unbox<{PARAM_UNBOX[p.type]}>(arguments, {i})")
            lines.append(f"        o.{naming.lower_camel(mem.name)}({', '.join(args)});")
            lines.append("    }")
        lines += ["};", ""]
        return lines

    def enum_default_ordinal(self, mem):
        if not mem.has_default:
            return 0
        for name, ordinal in self.enums[mem.enum].values:
            if name == mem.default:
                return ordinal
        raise KeyError(mem.default)

    def factory_args(self, mem):
        t = mem.type
        if t == "bool":
            return ("base::core::BoolObject::valueOf(" + ("true" if mem.default else "false") + ")"
                    if mem.has_default else "")
        if t in ("int32", "int64", "float", "double"):
            box = {"int32": "Int32", "int64": "Int64", "float": "Float", "double": "Double"}[t]

            def b(v):
                return f"new base::core::{box}({cpp_number(t, v)})" if v is not None else "nullptr"
            args = [b(mem.default if mem.has_default else None), b(mem.minimum), b(mem.maximum)]
            while args and args[-1] == "nullptr":
                args.pop()
            return ", ".join(args)
        if t == "string":
            text = mem.default if mem.has_default else ""
            return (f"{'true' if mem.has_default else 'false'}, base::core::String({cpp_string(text)}), "
                    f"base::core::String(), 0, 2147483647")
        return ""

    def class_source_parts(self, cls):
        """Includes and definitions of one class in a class source file."""
        ns = self.ns(cls.module)
        xc, xb, x = naming.class_object(cls), naming.base_class(cls), naming.model_class(cls)
        members = self.own_members(cls)
        includes = {self.base_header(cls), self.model_header(cls.qualified),
                    f"{self.ns_path(cls.module)}/{self.module_class(cls.module)}.h"}
        if any("unordered_is_same" in mem.flags for mem in members):
            includes.add("modrix/gen/UnorderedComparison.h")
        sup = cls.superclass
        if sup not in BUILTIN:
            sc = self.classes[sup]
            includes.add(f"{self.ns_path(sc.module)}/{self.module_class(sc.module)}.h")
        else:
            includes.add("modrix/core/CoreModuleDefinition.h")
        for mem in members + [self.find_member(cls, n.name)[1] for n in cls.narrowings]:
            if mem.kind in (m.TO_ONE, m.TO_MANY):
                includes.add(self.model_header(mem.target))
                if mem.target not in BUILTIN:
                    tc = self.classes[mem.target]
                    includes.add(f"{self.ns_path(tc.module)}/{self.module_class(tc.module)}.h")
            if mem.kind == m.ATTRIBUTE and mem.type == "enum":
                e = self.enums[mem.enum]
                includes.add(f"{self.ns_path(e.module)}/{self.module_class(e.module)}.h")
            if mem.kind == m.OPERATION:
                for p in mem.params:
                    if p.type == "object":
                        includes.add(self.model_header(p.target))
                        if p.target not in BUILTIN:
                            pc = self.classes[p.target]
                            includes.add(f"{self.ns_path(pc.module)}/{self.module_class(pc.module)}.h")
                    if p.type == "enum":
                        pe = self.enums[p.enum]
                        includes.add(f"{self.ns_path(pe.module)}/{self.module_class(pe.module)}.h")
        for n in cls.narrowings:
            if n.target is not None:
                includes.add(self.model_header(n.target))
            owner = self.declaring_class(cls, n.name)
            includes.add(f"{self.ns_path(owner.module)}/{self.module_class(owner.module)}.h")
        mod_field = self.class_field(cls.qualified)
        L = [f"namespace {ns} {{", ""]
        for mem in members:
            L += self.member_descriptor(cls, mem)
        for n in cls.narrowings:
            owner, mem = self.find_member(cls, n.name)
            L += self.member_descriptor(cls, mem, narrowing=n)

        # Class object.
        L += [f"{xc}::{xc}() : {xc}(base::core::String({cpp_string(cls.name)}), {cls.id}) {{}}", "",
              f"{xc}::{xc}(const base::core::String& name, int32_t classId) : "
              f"{self.q_class_object(sup)}(name, classId) {{}}", "",
              f"bool {xc}::isAbstract() const", "{", f"    return {'true' if cls.abstract else 'false'};", "}", "",
              f"modrix::core::ModelObject* {xc}::newInstance()", "{"]
        if cls.abstract:
            L.append("    return modrix::core::ClassDefinition::newInstance();")
        else:
            # The caller binds the relationships (initRelationships) right after.
            L += [f"    return new {x}();"]
        L += ["}", ""]
        if cls.default_constructor:
            L += [f"bool {xc}::hasDefaultConstructor() const", "{", "    return true;", "}", "",
                  f"base::core::SmartPtr<modrix::core::ModelObject> {xc}::newDefaultInstance()", "{",
                  "    base::core::SmartPtr<modrix::core::ModelObject> object(newInstance());",
                  "    object->initRelationships();", "    return object;", "}", ""]
        L += [f"void {xc}::linkSuperclass()", "{", f"    setSuperclass({self.class_field(sup, cls.module)});", "}", "",
              f"void {xc}::defineProperties()", "{", f"    {self.q_class_object(sup)}::defineProperties();"]
        for mem in members:
            ln, un = naming.lower_camel(mem.name), naming.upper_camel(mem.name)
            L += [f"    {ln}Definition = create{un}Definition();", f"    addMember({ln}Definition.get());"]
        # Flush links name members of this class: set once all of them exist.
        for mem in members:
            if mem.kind == m.OPERATION and mem.flush is not None:
                L.append(f"    {naming.lower_camel(mem.name)}Definition->setSupersededOperation("
                         f"{naming.lower_camel(mem.flush)}Definition.get());")
        L += ["}", ""]
        for mem in members:
            un = naming.upper_camel(mem.name)
            args = self.factory_args(mem) if mem.kind == m.ATTRIBUTE else ""
            L += [f"{self.framework_field_type(mem)}* {xc}::create{un}Definition()", "{",
                  f"    return new {naming.member_definition(mem)}({args});", "}", ""]
        for n in cls.narrowings:
            owner, mem = self.find_member(cls, n.name)
            un = naming.upper_camel(mem.name)
            args = self.factory_args(self.redefined_attribute(cls, n)) if mem.kind == m.ATTRIBUTE else ""
            L += [f"{self.framework_field_type(mem)}* {xc}::create{un}Definition()", "{",
                  f"    return new {naming.member_definition(mem)}({args});", "}", ""]

        # Base.
        L += [f"{xb}::{xb}()", "{", f"    setClassTraits({self.model_traits(cls)});", "}", "",
              f"{xb}::~{xb}()", "{"]
        for mem in reversed(members):
            fn = "m" + naming.upper_camel(mem.name)
            if mem.kind in (m.TO_ONE, m.TO_MANY):
                L.append(f"    modrix::gen::relationship::release<{self.q_model(mem.target)}, "
                         f"modrix::gen::Ownership::{mem.ownership}>({fn});")
        L += ["}", "", f"modrix::core::ClassDefinition* {xb}::getClassDefinition() const", "{",
              f"    return {mod_field};", "}", ""]
        parts = self.parts.get(cls.qualified, {})
        if "processors" in parts:
            processor, header = parts["processors"]
            includes |= {"engine/core/ProcessorCreator.h", header}
            L += [f"engine::ProcessorCreatorSingletonBase* {xb}::getProcessorCreator()", "{",
                  f"    return engine::ProcessorCreatorSingleton<{processor}>::getInstance();", "}", ""]
        if "nodes" in parts:
            node, header = parts["nodes"]
            includes.add(header)
            L += [f"tmo::core::EngineObjectNode* {xb}::instantiateNode()", "{",
                  f"    return new {node}(this);", "}", ""]
        for mem in (mem for mem in members if mem.kind in (m.TO_ONE, m.TO_MANY)):
            ln = naming.lower_camel(mem.name)
            L += [f"{self.member_instance_type(mem)}& {xb}::{ln}Member()", "{",
                  f"    return m{naming.upper_camel(mem.name)}Member.get(this, "
                  f"modrix::gen::classOf<{xc}>(*this).{ln}Definition.get());", "}", ""]
        for mem in members:
            L += self.accessor_defs(cls, mem)
        L += self.inherited_reaction_defs(cls)
        L += [f"}} // namespace {ns}", ""]
        if self.has_reactions(cls):
            includes |= {self.seam(cls)[0], "modrix/gen/Reactions.h"}
            for r in cls.reacts:
                _, mem = self.find_member(self.classes[cls.superclass], r.member)
                if mem.kind in (m.TO_ONE, m.TO_MANY):
                    includes.add(self.model_header(mem.target))
                for p in mem.params:
                    if p.type == "object":
                        includes.add(self.model_header(p.target))
        return includes, L

    def accessor_defs(self, cls, mem):
        xc, xb = naming.class_object(cls), naming.base_class(cls)
        n = naming.accessor_stem(mem)
        ln = naming.lower_camel(mem.name)
        f = "m" + naming.upper_camel(mem.name)
        L = []
        if mem.kind == m.ATTRIBUTE:
            i = self.in_type(mem)
            if "publish" in mem.engine:
                if mem.type in ("bool_array", "int16_array", "int64_array"):
                    raise ValueError(f"{cls.qualified}.{mem.name}: the protocol cannot carry a published "
                                     f"{mem.type}; drop 'publish'")
                L += [f"void {xb}::publish{n}({i} value)", "{"]
                if mem.type in ARRAY_ELEMENT:
                    L.append(f"    modrix::gen::publishChange(this, modrix::gen::classOf<{xc}>(*this)."
                             f"{ln}Definition.get(), value);")
                else:
                    pv = "value"
                    L += [f"    modrix::gen::publishChange(this, modrix::gen::classOf<{xc}>(*this)."
                          f"{ln}Definition.get(), {pv});",
                          f"    {f} = static_cast<decltype({f})>(value);"]
                L += ["}", ""]
            if self.has_setter(mem):
                L += [f"void {xb}::set{n}({i} value)", "{"]
                if mem.type == "string":
                    same = f"modrix::core::StringAttributeDefinition::isSameValue({f}, value)"
                elif mem.type == "int32":
                    same = f"static_cast<int32_t>({f}) == value"
                elif "unordered_is_same" in mem.flags:
                    # Values that compare unordered are the same: a NaN is never
                    # stored and never replaced.
                    same = f"modrix::gen::isSameOrUnordered({f}, value)"
                elif mem.type in ("float", "double"):
                    # A NaN is a change; two NaNs are the same value.
                    same = f"modrix::core::NumericAttributeDefinition::isSameValue({f}, value)"
                elif mem.type in ARRAY_ELEMENT:
                    same = f"modrix::gen::fw::{KIND_NAME[mem.type]}AttributeDefinition::isSameValue({f}, value)"
                else:
                    same = f"{f} == value"
                store = (f"{f} = static_cast<decltype({f})>(value);" if mem.type == "int32"
                         else f"{f} = value;")
                if mem.react is not None and mem.react.form == "message":
                    # Stored when different; the node hears of every call.
                    L += [f"    if (!({same})) {{", f"        {store}", "    }"]
                    L += self.reaction_post(cls, mem, mem.react, "    ")
                elif mem.react is not None and mem.react.form == "forward_message":
                    # The change is forwarded; the message follows on every call.
                    L += [f"    if (!({same})) {{", f"        {store}"]
                    L += self.reaction_post(cls, mem, dataclasses.replace(mem.react, form="forward", args=None),
                                            "        ")
                    L += ["    }"]
                    L += self.reaction_post(cls, mem, dataclasses.replace(mem.react, form="message"), "    ")
                else:
                    L += [f"    if ({same}) {{", "        return;", "    }", f"    {store}"]
                    if mem.react is not None:
                        L += self.reaction_post(cls, mem, mem.react, "    ")
                L += ["}", ""]
        elif mem.kind == m.TO_ONE:
            t = self.q_model(mem.target)
            o = mem.ownership
            L += [f"{t}* {xb}::get{n}() const", "{", f"    return modrix::gen::rawPointer({f});", "}", ""]
            if self.has_setter(mem):
                L += [f"void {xb}::set{n}({t}* target)", "{"]
                r = mem.react
                if r is not None and r.form == "forward":
                    L += [f"    if (modrix::gen::rawPointer({f}) == target) {{", "        return;", "    }"]
                moving = f", {f}Moving" if "movable" in mem.flags else ""
                L.append(f"    modrix::gen::relationship::set<{t}, modrix::gen::Ownership::{o}>(*this, {f}, "
                         f"{naming.lower_camel(mem.name)}Member(), target{moving});")
                if r is not None:
                    L += self.to_one_reaction(cls, mem, r, "    ")
                L += ["}", ""]
        elif mem.kind == m.TO_MANY:
            t = self.q_model(mem.target)
            o = f"{t}, modrix::gen::Ownership::{mem.ownership}"
            L += [f"{t}* {xb}::get{n}At(uint64_t index) const", "{",
                  f"    return modrix::gen::rawPointer({f}[index]);", "}", "",
                  f"uint64_t {xb}::indexIn{n}(const {t}* item) const", "{",
                  f"    return modrix::gen::relationship::indexIn<{o}>({f}, item);", "}", ""]
            if self.lends_generated_base(mem):
                L += [f"{self.q_base(self.classes[mem.target])}* {xb}::get{n}BaseAt(uint64_t index) const", "{",
                      f"    return get{n}At(index);", "}", ""]
            if "fixed" in mem.flags:
                return L
            L += [f"void {xb}::insertInto{n}({t}* item, uint64_t index)", "{"]
            L += self.list_step(cls, mem, mem.react, "insert",
                                f"modrix::gen::relationship::insert<{o}>(*this, {f}, {ln}Member(), item, index);")
            L += ["}", "", f"void {xb}::removeFrom{n}({t}* item, uint64_t index, bool releasing)", "{"]
            L += self.list_step(cls, mem, mem.react, "remove",
                                f"modrix::gen::relationship::remove<{o}>(*this, {f}, {ln}Member(), item, index, "
                                f"releasing);")
            L += ["}", "", f"void {xb}::clear{n}()", "{"]
            L += self.list_step(cls, mem, mem.react, "clear",
                                f"modrix::gen::relationship::clear<{o}>(*this, {f}, {ln}Member());")
            L += ["}", ""]
        elif "handled" in mem.engine and mem.react is not None:
            params = ", ".join(self.param_decl(p) for p in mem.params)
            L += [f"void {xb}::{ln}({params})", "{"]
            L += self.reaction_post(cls, mem, mem.react, "    ")
            L += ["}", ""]
        elif "handled" not in mem.engine:
            params = ", ".join(self.param_decl(p) for p in mem.params)
            boxes = ", ".join(f"modrix::gen::box({naming.lower_camel(p.name)})" for p in mem.params)
            send = "sendOperationAndWait" if "synchronous" in mem.engine else "sendOperation"
            L += [f"void {xb}::{ln}({params})", "{",
                  f"    modrix::gen::{send}(this, {self.class_field(cls.qualified)}->{ln}Definition.get(), "
                  f"{{{boxes}}});", "}", ""]
        return L

    # --- node reactions ----------------------------------------------------

    def seam_of(self, module_name, seen=None):
        """(header, namespace) of the node seam that module's reactions call:
        its own, else that of the first module it uses that has one."""
        if module_name in self.seams:
            return self.seams[module_name]
        seen = seen or set()
        seen.add(module_name)
        for used in self.modules[module_name].uses:
            if used not in seen:
                found = self.seam_of(used, seen)
                if found:
                    return found
        return None

    def seam(self, cls):
        found = self.seam_of(cls.module)
        if found is None:
            raise ValueError(f"{cls.qualified} reacts, but neither module {cls.module} nor a module it uses "
                             f"names a node seam ('reactions' in engine_classes.yaml)")
        return found

    def has_reactions(self, cls):
        return bool(cls.reacts) or any(mem.react is not None for mem in self.own_members(cls))

    def all_members(self, cls):
        level, out = cls, {}
        while level is not None and level.qualified not in BUILTIN:
            for mem in level.members:
                out.setdefault(mem.name, mem)
            level = self.classes.get(level.superclass) if level.superclass else None
        return out

    def argument_line(self, kind, expression, form):
        if kind == "enum":
            expression = f"modrix::gen::enumNumber({expression})"
            kind = "int32"
        if form == "int64":
            return f"message.addInt64({expression});"
        if form == "beats":
            return f"message.addBeats({expression});"
        if form == "decibel_gain":
            return f"message.addDecibelGain({expression});"
        add = {"bool": "addBool", "int32": "addInt32", "int64": "addInt64", "float": "addFloat",
               "double": "addDouble"}[kind]
        return f"message.{add}({expression});"

    def reaction_post(self, cls, mem, r, indent):
        """The lines that post an attribute's, a to-one's or an operation's
        message, in a block of their own."""
        ns = self.seam(cls)[1]
        message = m.FORWARD_BASE + mem.id if r.form == "forward" else r.message
        mid = f"0x{message:08x}u" if r.form == "forward" else f"{message}u"
        lines = [f"{ns}::Message message(*this, {mid});"]
        if mem.kind == m.TO_ONE:
            make = "true" if r.node == "make" else "false"
            lines.append(f"message.addNode(get{naming.accessor_stem(mem)}(), {make});")
        elif mem.kind == m.OPERATION:
            params = {p.name: p for p in mem.params}
            for a in (r.args if r.args is not None else [m.Argument(p.name) for p in mem.params]):
                p = params[a.name]
                var = naming.lower_camel(p.name)
                if p.type == "object":
                    lines.append(f"message.addNode({var}, false);")
                else:
                    lines.append(self.argument_line(p.type, var, a.form))
        else:
            members = self.all_members(cls)
            for a in (r.args if r.args is not None else [m.Argument(mem.name)]):
                target = members[a.name]
                lines.append(self.argument_line(target.type, f"get{naming.upper_camel(target.name)}()", a.form))
        lines.append("message.send();")
        return [f"{indent}{{"] + [f"{indent}    {x}" for x in lines] + [f"{indent}}}"]

    def to_one_reaction(self, cls, mem, r, indent):
        """A to-one setter's reaction after the stored change: its message,
        or the new target's node made."""
        if r.form == "make":
            ns = self.seam(cls)[1]
            return [f"{indent}{ns}::makeNode(*this, get{naming.accessor_stem(mem)}());"]
        return self.reaction_post(cls, mem, r, indent)

    def list_step(self, cls, mem, r, step, edit):
        """One list operation with its reaction: the standard edit `edit`
        and the child edit or message placed around it."""
        if r is None:
            return [f"    {edit}"]
        ns = self.seam(cls)[1]
        t = self.q_model(mem.target)
        before, after = [], []
        if r.form == "make":
            if step == "insert":
                after.append(f"    {ns}::makeNode(*this, item);")
        elif r.form == "children":
            k = f"{r.child_kind}u"
            if step == "insert" and r.add != "none":
                line = f"    {ns}::addChild(*this, {k}, item, index);"
                (before if r.add == "before" else after).append(line)
            elif step == "remove" and r.remove != "none":
                line = f"    {ns}::removeChild(*this, {k}, item, index);"
                (before if r.remove == "before" else after).append(line)
            elif step == "clear" and r.clear == "always":
                before.append(f"    {ns}::clearChildren(*this, {k});")
            elif step == "clear" and r.clear == "not_empty":
                f = "m" + naming.upper_camel(mem.name)
                before += [f"    if (!{f}.empty()) {{", f"        {ns}::clearChildren(*this, {k});", "    }"]
            elif step == "clear" and r.clear == "each":
                # For a node that takes no clear: one removal per item, last first.
                n = naming.accessor_stem(mem)
                before += [f"    for (uint64_t i = get{n}Count(); i-- > 0;) {{",
                           f"        {ns}::removeChild(*this, {k}, get{n}At(i), i);", "    }"]
        else:
            message = {"insert": r.insert_message, "remove": r.remove_message, "clear": r.clear_message}[step]
            if message is not None:
                after += [f"    {{", f"        {ns}::Message message(*this, {message}u);"]
                if step != "clear":
                    make = "true" if step == "insert" else "false"
                    after += ["        message.addInt32(static_cast<int32_t>(index));",
                              f"        message.addNode(item, {make});"]
                after += ["        message.send();", "    }"]
        if step == "remove" and after:
            # The list may hold the last reference: the item outlives the step.
            before.insert(0, f"    base::core::SmartPtr<{t}> kept(item);")
        return before + [f"    {edit}"] + after

    def inherited_reaction_decls(self, cls):
        out = []
        for r in cls.reacts:
            _, mem = self.find_member(self.classes[cls.superclass], r.member)
            n = naming.accessor_stem(mem)
            if mem.kind == m.ATTRIBUTE:
                out.append(f"    void set{n}({self.in_type(mem)} value) override;")
            elif mem.kind == m.TO_ONE:
                out.append(f"    void set{n}({self.q_model(mem.target)}* target) override;")
            elif mem.kind == m.TO_MANY:
                t = self.q_model(mem.target)
                out += [f"    void insertInto{n}({t}* item, uint64_t index) override;",
                        f"    void removeFrom{n}({t}* item, uint64_t index, bool releasing) override;",
                        f"    void clear{n}() override;"]
            else:
                params = ", ".join(self.param_decl(p) for p in mem.params)
                out.append(f"    void {naming.lower_camel(mem.name)}({params}) override;")
        return out

    def inherited_reaction_defs(self, cls):
        """Overrides that run the inherited accessor, then the class's own
        reaction to that member."""
        xb, sup = naming.base_class(cls), self.q_model(cls.superclass)
        L = []
        for r in cls.reacts:
            owner, mem = self.find_member(self.classes[cls.superclass], r.member)
            n = naming.accessor_stem(mem)
            if mem.kind in (m.ATTRIBUTE, m.TO_ONE) and not self.has_setter(mem):
                raise ValueError(f"{cls.qualified} reacts to {mem.name}, which has no setter in "
                                 f"{owner.qualified}; give it 'engine: [set]'")
            if mem.kind == m.ATTRIBUTE:
                L += [f"void {xb}::set{n}({self.in_type(mem)} value)", "{", f"    {sup}::set{n}(value);"]
                L += self.reaction_post(cls, mem, r, "    ") + ["}", ""]
            elif mem.kind == m.TO_ONE:
                L += [f"void {xb}::set{n}({self.q_model(mem.target)}* target)", "{",
                      f"    {sup}::set{n}(target);"]
                L += self.to_one_reaction(cls, mem, r, "    ") + ["}", ""]
            elif mem.kind == m.TO_MANY:
                t = self.q_model(mem.target)
                L += [f"void {xb}::insertInto{n}({t}* item, uint64_t index)", "{"]
                L += self.list_step(cls, mem, r, "insert", f"{sup}::insertInto{n}(item, index);")
                L += ["}", "", f"void {xb}::removeFrom{n}({t}* item, uint64_t index, bool releasing)", "{"]
                L += self.list_step(cls, mem, r, "remove", f"{sup}::removeFrom{n}(item, index, releasing);")
                L += ["}", "", f"void {xb}::clear{n}()", "{"]
                L += self.list_step(cls, mem, r, "clear", f"{sup}::clear{n}();")
                L += ["}", ""]
            else:
                params = ", ".join(self.param_decl(p) for p in mem.params)
                L += [f"void {xb}::{naming.lower_camel(mem.name)}({params})", "{"]
                L += self.reaction_post(cls, mem, r, "    ") + ["}", ""]
        return L

    def model_header_text(self, cls):
        ns = self.ns(cls.module)
        x, xb = naming.model_class(cls), naming.base_class(cls)
        handlers = self.pending_handlers(cls)
        lines = ["#pragma once", "", "// Generated from the schema; do not edit.", "",
                 f'#include "{self.base_header(cls)}"', ""]
        fwd = {}
        for mem in handlers:
            for p in mem.params:
                if p.type == "object" and p.target not in BUILTIN:
                    c = self.classes[p.target]
                    fwd.setdefault(self.ns(c.module), set()).add(naming.model_class(c))
        for fns in sorted(fwd):
            lines.append(f"namespace {fns} {{")
            lines += [f"class {n};" for n in sorted(fwd[fns])]
            lines.append("}")
        lines += [f"namespace {ns} {{", "",
                  f'// The model class of "{cls.qualified}"; the engine adds no behaviour to it.',
                  f"class {x} : public {xb} {{", "public:",
                  f"    {x}() {{ setClassTraits({self.model_traits(cls)}); }}"]
        if handlers:
            lines.append("")
            lines.append("    // Calls of operations that the engine handles are ignored here.")
            for mem in handlers:
                params = ", ".join(self.param_decl(p) for p in mem.params)
                lines.append(f"    void {naming.lower_camel(mem.name)}({params}) override {{}}")
        lines += ["};", "", f"}} // namespace {ns}", ""]
        return "\n".join(lines)

    # --- all files ---------------------------------------------------------

    def files(self):
        """{relative path: text} of every generated file."""
        out = {}
        for mod in self.model_modules:
            if mod.builtin:
                continue
            p = self.ns_path(mod.name)
            out[f"include/{p}/{self.module_class(mod.name)}.h"] = self.module_header_text(mod)
            out[f"src/{mod.name}/Module.cpp"] = self.module_source_text(mod)
            for e in mod.enums:
                out[f"include/{self.enum_header(e.qualified)}"] = self.enum_header_text(e)
            if mod.enums:
                out[f"src/{mod.name}/Enums.cpp"] = self.enums_source_text(mod)
            for cls in mod.classes:
                out[f"include/{self.base_header(cls)}"] = self.base_header_text(cls)
                if cls.qualified not in self.handwritten:
                    out[f"include/{self.model_header(cls.qualified)}"] = self.model_header_text(cls)
            for k in range(0, len(mod.classes), CLASSES_PER_SOURCE):
                chunk = mod.classes[k:k + CLASSES_PER_SOURCE]
                includes, body = set(), []
                for cls in chunk:
                    inc, lines = self.class_source_parts(cls)
                    includes |= inc
                    body += lines
                text = ["// Generated from the schema; do not edit.", ""]
                text += [f'#include "{i}"' for i in sorted(includes)] + [""] + body
                out[f"src/{mod.name}/Classes{k // CLASSES_PER_SOURCE}.cpp"] = "\n".join(text)
        h, s = self.registry_text()
        fn = self.registry_function.rsplit("::", 1)[1]
        out[f"include/{naming.upper_camel(fn)}.h"] = h
        out[f"src/{naming.upper_camel(fn)}.cpp"] = s
        return out


def read_handwritten(schema_root, schema):
    """The classes whose engine class is hand-written: qualified name to the
    folder of its header, None where it lies in the module's namespace
    folder. "handwritten" is a list of schema names, or a mapping from a
    header folder (the engine's area, as in "tmo/track") to such a list."""
    names = {}
    for mod in schema.modules:
        path = os.path.join(schema_root, mod.name, "engine_classes.yaml")
        if not os.path.exists(path):
            continue
        doc = read_yaml(path) or {}
        entry = doc.get("handwritten", []) or []
        groups = entry.items() if isinstance(entry, dict) else [(None, entry)]
        for folder, group in groups:
            for name in group or []:
                q = f"{mod.name}.{name}"
                if q in names:
                    raise ValueError(f"{mod.name}/engine_classes.yaml: '{name}' is listed twice")
                names[q] = str(folder) if folder is not None else None
    return names


def read_engine_parts(schema_root, schema):
    """Per qualified class, the processor and node classes that its generated
    base answers ("processors" and "nodes" in engine_classes.yaml); a class
    that is not in the module, a processor for a class that is no atom, or a
    node for a class that is no engine object, is an error."""
    classes = class_index(schema)
    parts = {}
    for mod in schema.modules:
        path = os.path.join(schema_root, mod.name, "engine_classes.yaml")
        if not os.path.exists(path):
            continue
        doc = read_yaml(path) or {}
        for key, root in (("processors", "tamso_core.atom"), ("nodes", "tamso_core.engine_object")):
            for name, entry in (doc.get(key) or {}).items():
                where = f"{mod.name}/engine_classes.yaml: {key} {name}"
                q = f"{mod.name}.{name}"
                if q not in classes:
                    raise ValueError(f"{where}: no such class in {mod.name}")
                if not isinstance(entry, dict) or set(entry) != {"class", "header"}:
                    raise ValueError(f"{where}: names a 'class' and a 'header'")
                if root in classes and not conforms(q, root, classes):
                    raise ValueError(f"{where}: {key} belong to classes derived from {root}")
                parts.setdefault(q, {})[key] = (str(entry["class"]), str(entry["header"]))
    for q, p in parts.items():
        if len(p) > 1:
            raise ValueError(f"{q}: an atom answers a processor, a component a node, never both")
    return parts


def read_reaction_seams(schema_root, schema):
    """Per module, (header, namespace) of the node seam that its generated
    reactions call ("reactions" in engine_classes.yaml)."""
    seams = {}
    for mod in schema.modules:
        path = os.path.join(schema_root, mod.name, "engine_classes.yaml")
        if not os.path.exists(path):
            continue
        entry = (read_yaml(path) or {}).get("reactions")
        if entry is not None:
            if not isinstance(entry, dict) or set(entry) != {"header", "namespace"}:
                raise ValueError(f"{mod.name}/engine_classes.yaml: 'reactions' names a 'header' and a 'namespace'")
            seams[mod.name] = (str(entry["header"]), str(entry["namespace"]))
    return seams


def source_list(schema, registry_function, model=m.DEFAULT_MODEL):
    """The generated .cpp files (relative) of one model, without generating them."""
    out = []
    for mod in schema.modules_of(model):
        if mod.builtin:
            continue
        out.append(f"src/{mod.name}/Module.cpp")
        if mod.enums:
            out.append(f"src/{mod.name}/Enums.cpp")
        for k in range(0, len(mod.classes), CLASSES_PER_SOURCE):
            out.append(f"src/{mod.name}/Classes{k // CLASSES_PER_SOURCE}.cpp")
    out.append(f"src/{naming.upper_camel(registry_function.rsplit('::', 1)[1])}.cpp")
    return out


def write_files(out_dir, files):
    """Writes each file whose text differs and removes every other file the
    output folder holds (a class that became hand-written must not leave its
    old generated header behind to shadow the new one); returns how many files
    were written.

    When a file was removed, every file is written anew: the build decided
    what to recompile while the removed header still existed, so objects
    built against it (with the generated class's vtable) would otherwise be
    kept beside those built against the hand-written class."""
    wanted = {os.path.normpath(rel) for rel in files}
    removed = False
    for folder in ("include", "src"):
        root = os.path.join(out_dir, folder)
        for dirpath, _dirnames, filenames in os.walk(root):
            for name in filenames:
                path = os.path.join(dirpath, name)
                if os.path.relpath(path, out_dir) not in wanted:
                    os.remove(path)
                    removed = True
    written = 0
    for rel, text in sorted(files.items()):
        path = os.path.join(out_dir, rel)
        if os.path.exists(path) and not removed:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
        written += 1
    return written
