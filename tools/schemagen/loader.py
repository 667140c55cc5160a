"""Reads the schema files into the objects of model.py.

Layout (see schema/README.md):
  <root>/modules.yaml            modules in registration order, each in a model
  <root>/<module>/classes.yaml   class table: name, id, superclass, abstract,
                                 default_constructor
  <root>/<module>/enums.yaml     enumerations with their values
  <root>/<module>/members/*.yaml traits, members and narrowings per class

The loader checks the shape of every entry and resolves names of classes and
enumerations into qualified names; everything that needs the whole model
(uniqueness, the class tree, inherited members) is the validator's job.
"""

import os
import re

import yaml

from . import model as m


class SchemaError(Exception):
    def __init__(self, errors):
        super().__init__("\n".join(errors))
        self.errors = list(errors)


class _StrictLoader(yaml.SafeLoader):
    """YAML with two changes: only true/false are booleans (so value names
    such as on, off, yes and no stay text) and a repeated key is an error."""


_StrictLoader.yaml_implicit_resolvers = {
    first: [(tag, regexp) for tag, regexp in resolvers if tag != "tag:yaml.org,2002:bool"]
    for first, resolvers in yaml.SafeLoader.yaml_implicit_resolvers.items()
}
_StrictLoader.add_implicit_resolver(
    "tag:yaml.org,2002:bool", re.compile(r"^(?:true|false)$"), list("tf"))


def _construct_mapping(loader, node, deep=False):
    loader.flatten_mapping(node)
    seen = {}
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in seen:
            raise yaml.constructor.ConstructorError(
                None, None, f"repeated key {key!r} (first at line {seen[key] + 1})",
                key_node.start_mark)
        seen[key] = key_node.start_mark.line
    return yaml.SafeLoader.construct_mapping(loader, node, deep=deep)


_StrictLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _construct_mapping)

NAME_RE = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")
REF_RE = re.compile(r"^(?:[a-z][a-z0-9_]*\.)?[A-Za-z][A-Za-z0-9_]*$")


def read_yaml(path):
    with open(path, encoding="utf-8") as f:
        return yaml.load(f, Loader=_StrictLoader)


class _Reader:
    def __init__(self, root):
        self.root = root
        self.errors = []

    def error(self, source, message):
        self.errors.append(f"{source}: {message}")

    def rel(self, path):
        return os.path.relpath(path, self.root)

    def load_file(self, path):
        try:
            return read_yaml(path)
        except (OSError, yaml.YAMLError) as e:
            self.error(self.rel(path), f"cannot read: {e}")
            return None

    def keys(self, source, entry, required, optional=()):
        """Checks that entry is a mapping with exactly the allowed keys."""
        if not isinstance(entry, dict):
            self.error(source, f"expected a mapping, found {entry!r}")
            return False
        ok = True
        for k in required:
            if k not in entry:
                self.error(source, f"missing key '{k}'")
                ok = False
        for k in entry:
            if k not in required and k not in optional:
                self.error(source, f"unknown key '{k}'")
                ok = False
        return ok

    def name(self, source, value, what):
        if not isinstance(value, str) or not NAME_RE.match(value):
            self.error(source, f"{what} must be a name, found {value!r}")
            return False
        return True

    def integer(self, source, value, what, low=m.INT32_MIN, high=m.INT32_MAX):
        if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
            self.error(source, f"{what} must be an integer in {low}..{high}, found {value!r}")
            return False
        return True

    def word_list(self, source, value, allowed, what):
        if value is None:
            return frozenset()
        if not isinstance(value, list):
            self.error(source, f"{what} must be a list, found {value!r}")
            return frozenset()
        words = set()
        for w in value:
            if w not in allowed:
                self.error(source, f"{what}: '{w}' is not one of {', '.join(allowed) or 'nothing'}")
            elif w in words:
                self.error(source, f"{what}: '{w}' given twice")
            words.add(w)
        return frozenset(words)

    # --- modules -------------------------------------------------------------

    def load(self):
        path = os.path.join(self.root, "modules.yaml")
        doc = self.load_file(path)
        if doc is None:
            raise SchemaError(self.errors)
        src = "modules.yaml"
        if not self.keys(src, doc, ["modules"]) or not isinstance(doc["modules"], list):
            self.error(src, "'modules' must be a list")
            raise SchemaError(self.errors)
        modules = []
        for i, entry in enumerate(doc["modules"]):
            esrc = f"{src}: module #{i + 1}"
            if not self.keys(esrc, entry, ["name", "namespace"], ["builtin", "uses", "model"]):
                continue
            if not self.name(esrc, entry["name"], "module name"):
                continue
            uses = entry.get("uses", [])
            if not isinstance(uses, list) or not all(isinstance(u, str) for u in uses):
                self.error(esrc, "'uses' must be a list of module names")
                uses = []
            builtin = entry.get("builtin", False)
            if not isinstance(builtin, bool):
                self.error(esrc, "'builtin' must be true or false")
            model = entry.get("model", m.DEFAULT_MODEL)
            if "model" in entry and builtin is True:
                self.error(esrc, "a built-in module belongs to every model and names none")
            elif not self.name(esrc, model, "model name"):
                model = m.DEFAULT_MODEL
            modules.append(m.Module(entry["name"], str(entry["namespace"]), builtin is True, list(uses),
                                    model))
        schema = m.Schema(modules)
        names = [mod.name for mod in modules]
        for mod in modules:
            if names.count(mod.name) > 1:
                continue  # the validator reports it; reading the folder twice helps nobody
            self.load_module(mod)
        if not self.errors:
            self.resolve(schema)
        if self.errors:
            raise SchemaError(self.errors)
        return schema

    def load_module(self, mod):
        folder = os.path.join(self.root, mod.name)
        classes_path = os.path.join(folder, "classes.yaml")
        if os.path.exists(classes_path):
            self.load_classes(mod, classes_path)
        enums_path = os.path.join(folder, "enums.yaml")
        if os.path.exists(enums_path):
            self.load_enums(mod, enums_path)
        members_dir = os.path.join(folder, "members")
        if os.path.isdir(members_dir):
            for fname in sorted(os.listdir(members_dir)):
                if fname.endswith(".yaml"):
                    self.load_members(mod, os.path.join(members_dir, fname))

    def load_classes(self, mod, path):
        src = self.rel(path)
        doc = self.load_file(path)
        if doc is None or not self.keys(src, doc, ["classes"]):
            return
        if not isinstance(doc["classes"], list):
            self.error(src, "'classes' must be a list")
            return
        for i, entry in enumerate(doc["classes"]):
            esrc = f"{src}: class #{i + 1}"
            if not self.keys(esrc, entry, ["name", "id", "abstract"], ["superclass", "default_constructor"]):
                continue
            esrc = f"{src}: class {entry['name']!r}"
            ok = self.name(esrc, entry["name"], "class name")
            ok &= self.integer(esrc, entry["id"], "class id", 1)
            if not isinstance(entry["abstract"], bool):
                self.error(esrc, "'abstract' must be true or false")
                ok = False
            sup = entry.get("superclass")
            if sup is not None and (not isinstance(sup, str) or not REF_RE.match(sup)):
                self.error(esrc, f"superclass must be a class name, found {sup!r}")
                ok = False
            default_constructor = entry.get("default_constructor", False)
            if not isinstance(default_constructor, bool):
                self.error(esrc, "'default_constructor' must be true or false")
                ok = False
            if sup is None and not mod.builtin:
                self.error(esrc, "every schema class names its superclass (core.object for a root)")
                ok = False
            if ok:
                mod.classes.append(m.ClassDef(mod.name, entry["name"], entry["id"], sup,
                                              entry["abstract"], src, default_constructor is True))

    def load_enums(self, mod, path):
        src = self.rel(path)
        doc = self.load_file(path)
        if doc is None or not self.keys(src, doc, ["enums"]):
            return
        if not isinstance(doc["enums"], list):
            self.error(src, "'enums' must be a list")
            return
        for i, entry in enumerate(doc["enums"]):
            esrc = f"{src}: enum #{i + 1}"
            if not self.keys(esrc, entry, ["name", "id", "values"]):
                continue
            esrc = f"{src}: enum {entry['name']!r}"
            ok = self.name(esrc, entry["name"], "enum name")
            ok &= self.integer(esrc, entry["id"], "enum id", 1)
            values = []
            if not isinstance(entry["values"], list):
                self.error(esrc, "'values' must be a list of 'name: ordinal' entries")
                continue
            for v in entry["values"]:
                if not isinstance(v, dict) or len(v) != 1:
                    self.error(esrc, f"value must be one 'name: ordinal' entry, found {v!r}")
                    ok = False
                    continue
                (vname, ordinal), = v.items()
                if self.name(esrc, vname, "value name") & \
                        self.integer(esrc, ordinal, f"ordinal of {vname!r}"):
                    values.append((vname, ordinal))
                else:
                    ok = False
            if ok:
                mod.enums.append(m.EnumDef(mod.name, entry["name"], entry["id"], values, src))

    def load_members(self, mod, path):
        src = self.rel(path)
        doc = self.load_file(path)
        if doc is None or not self.keys(src, doc, ["classes"]):
            return
        if not isinstance(doc["classes"], dict):
            self.error(src, "'classes' must map class names to their details")
            return
        by_name = {c.name: c for c in mod.classes}
        for cname, details in doc["classes"].items():
            csrc = f"{src}: class {cname!r}"
            cls = by_name.get(cname)
            if cls is None:
                self.error(csrc, f"no such class in the class table of {mod.name}")
                continue
            if cls.details_source:
                self.error(csrc, f"details already given in {cls.details_source}")
                continue
            cls.details_source = src
            if details is None:
                details = {}
            if not self.keys(csrc, details, [], ["traits", "members", "narrows", "reacts"]):
                continue
            cls.traits = self.word_list(csrc, details.get("traits"), m.MODEL_CLASS_TRAITS, "traits")
            for i, entry in enumerate(details.get("members") or []):
                member = self.member(f"{csrc}: member #{i + 1}", entry, src)
                if member:
                    cls.members.append(member)
            for entry in details.get("narrows") or []:
                nsrc = f"{csrc}: narrows"
                if self.keys(nsrc, entry, ["name"], ["target", "transient", "required", "default", "min", "max"]) and \
                        self.name(nsrc, entry["name"], "member name"):
                    tr = entry.get("transient")
                    if tr is not None and not isinstance(tr, bool):
                        self.error(nsrc, "'transient' must be true or false")
                    req = entry.get("required")
                    if req is not None and not isinstance(req, bool):
                        self.error(nsrc, "'required' must be true or false")
                    values = {k: entry[k] for k in ("default", "min", "max") if k in entry}
                    cls.narrowings.append(m.Narrowing(entry["name"], entry.get("target"), tr, src, values, req))
            for entry in details.get("reacts") or []:
                rsrc = f"{csrc}: reacts"
                if not isinstance(entry, dict) or not isinstance(entry.get("member"), str):
                    self.error(rsrc, "each entry names the inherited 'member' it reacts to")
                    continue
                body = {k: v for k, v in entry.items() if k != "member"}
                reaction = self.reaction(f"{rsrc} {entry['member']!r}", body, src)
                if reaction:
                    reaction.member = entry["member"]
                    cls.reacts.append(reaction)

    def member(self, src, e, file_src):
        if not isinstance(e, dict) or "kind" not in e or e["kind"] not in m.MEMBER_KINDS:
            self.error(src, f"member needs a kind of {', '.join(m.MEMBER_KINDS)}")
            return None
        kind = e["kind"]
        common = ["name", "id", "kind"]
        optional = {
            m.ATTRIBUTE: ["type", "enum", "default", "min", "max", "flags", "engine", "react", "accessor"],
            m.TO_ONE: ["target", "ownership", "flags", "engine", "react", "accessor"],
            m.TO_MANY: ["item", "target", "ownership", "flags", "engine", "react", "accessor"],
            m.OPERATION: ["params", "engine", "react", "flush"],
        }[kind]
        required = common + {m.ATTRIBUTE: ["type"], m.TO_ONE: ["target", "ownership"],
                             m.TO_MANY: ["item", "target", "ownership"], m.OPERATION: ["engine"]}[kind]
        if not self.keys(src, e, required, [k for k in optional if k not in required]):
            return None
        src = f"{src} {e['name']!r}"
        if not (self.name(src, e["name"], "member name") & self.integer(src, e["id"], "member id", 1)):
            return None
        mem = m.Member(e["name"], e["id"], kind, file_src)
        if "accessor" in e:
            if not self.name(src, e["accessor"], "accessor name"):
                return None
            mem.accessor = e["accessor"]
        mem.flags = self.word_list(src, e.get("flags"), m.MEMBER_FLAGS[kind], "flags")
        mem.engine = self.word_list(src, e.get("engine"), m.ENGINE_WORDS[kind], "engine")
        if "react" in e:
            mem.react = self.reaction(f"{src} react", e["react"], file_src)
        if kind == m.ATTRIBUTE:
            if e["type"] not in m.ATTRIBUTE_TYPES:
                self.error(src, f"type must be one of {', '.join(m.ATTRIBUTE_TYPES)}")
                return None
            mem.type = e["type"]
            if mem.type == "enum":
                if not isinstance(e.get("enum"), str) or not REF_RE.match(e["enum"]):
                    self.error(src, "an enum attribute names its enumeration in 'enum'")
                    return None
                mem.enum = e["enum"]
            elif "enum" in e:
                self.error(src, "'enum' belongs to enum attributes only")
            if "default" in e:
                mem.has_default = True
                mem.default = e["default"]
            mem.minimum = e.get("min")
            mem.maximum = e.get("max")
        elif kind in (m.TO_ONE, m.TO_MANY):
            if not isinstance(e["target"], str) or not REF_RE.match(e["target"]):
                self.error(src, f"target must be a class name, found {e['target']!r}")
                return None
            mem.target = e["target"]
            if e["ownership"] not in m.OWNERSHIPS:
                self.error(src, f"ownership must be one of {', '.join(m.OWNERSHIPS)}")
            mem.ownership = e["ownership"]
            if kind == m.TO_MANY:
                if not self.name(src, e["item"], "item name"):
                    return None
                mem.item = e["item"]
        else:
            if "flush" in e:
                if not self.name(src, e["flush"], "flush link"):
                    return None
                mem.flush = e["flush"]
            for i, p in enumerate(e.get("params") or []):
                psrc = f"{src} parameter #{i + 1}"
                if not self.keys(psrc, p, ["name", "type"], ["class", "enum"]):
                    continue
                if not self.name(psrc, p["name"], "parameter name"):
                    continue
                if p["type"] not in m.PARAMETER_TYPES:
                    self.error(psrc, f"type must be one of {', '.join(m.PARAMETER_TYPES)}")
                    continue
                if (p["type"] == "object") != ("class" in p):
                    self.error(psrc, "an object parameter, and only it, names its class")
                    continue
                if (p["type"] == "enum") != ("enum" in p):
                    self.error(psrc, "an enum parameter, and only it, names its enumeration")
                    continue
                mem.params.append(m.Parameter(p["name"], p["type"], p.get("class"), p.get("enum")))
        return mem

    def reaction(self, src, e, file_src):
        """The shape of one reaction; whether it fits its member is the
        validator's question."""
        keys = ["message", "forward", "args", "node", "children", "add", "remove", "clear",
                "insert_message", "remove_message", "clear_message", "make_node"]
        if not self.keys(src, e, [], keys):
            return None
        ids = {}
        for k in ("message", "children", "insert_message", "remove_message", "clear_message"):
            if k in e:
                if not self.integer(src, e[k], k, 0, m.FORWARD_BASE - 1):
                    return None
                ids[k] = e[k]
        forward = e.get("forward", False)
        make_node = e.get("make_node", False)
        for key, value in (("forward", forward), ("make_node", make_node)):
            if not isinstance(value, bool):
                self.error(src, f"'{key}' must be true or false")
                return None
        lists = [k for k in ("insert_message", "remove_message", "clear_message") if k in ids]
        # A forward of the change followed by a message on every call is one
        # reaction of its own.
        both = forward and "message" in ids
        forms = [f for f, present in (("forward_message", both), ("message", "message" in ids and not both),
                                      ("forward", forward and not both),
                                      ("children", "children" in ids), ("messages", bool(lists)),
                                      ("make", make_node)) if present]
        if len(forms) != 1:
            self.error(src, "a reaction is one of: 'message', 'forward: true' (with or without 'message'), "
                            "'children', "
                            "the list messages 'insert_message', 'remove_message', 'clear_message', "
                            "or 'make_node: true'")
            return None
        r = m.Reaction(forms[0], file_src, message=ids.get("message"), child_kind=ids.get("children"),
                       insert_message=ids.get("insert_message"), remove_message=ids.get("remove_message"),
                       clear_message=ids.get("clear_message"))
        for key, allowed in (("node", m.NODE_FORMS), ("add", m.ADD_ORDERS), ("remove", m.REMOVE_ORDERS),
                             ("clear", m.CLEAR_FORMS)):
            if key in e:
                if r.form != ("children" if key != "node" else r.form) or e[key] not in allowed:
                    self.error(src, f"'{key}' must be one of {', '.join(allowed)}"
                                    + ("" if key == "node" else " and belongs to 'children' reactions"))
                    return None
                setattr(r, key, e[key])
        if "args" in e:
            if not isinstance(e["args"], list):
                self.error(src, "'args' must be a list of member or parameter names")
                return None
            r.args = []
            for a in e["args"]:
                name, _, form = str(a).partition(":")
                if not self.name(src, name, "argument") or (form and form not in m.REACTION_VALUE_FORMS):
                    self.error(src, f"argument {a!r}: a name, optionally ':' and one of "
                                    f"{', '.join(m.REACTION_VALUE_FORMS)}")
                    return None
                r.args.append(m.Argument(name, form or None))
        return r

    # --- name resolution ---------------------------------------------------

    def resolve(self, schema):
        classes = {c.qualified: c for c in schema.all_classes()}
        enums = {e.qualified: e for e in schema.all_enums()}
        modules = {mod.name: mod for mod in schema.modules}

        def lookup(mod, ref, table, what, src):
            """A qualified name stands for itself; a plain one is looked up in
            its own module, then in the modules that module uses."""
            if "." in ref:
                if ref in table:
                    return ref
            else:
                for candidate in [mod.name] + mod.uses:
                    if f"{candidate}.{ref}" in table:
                        return f"{candidate}.{ref}"
            self.error(src, f"unknown {what} '{ref}'")
            return None

        for mod in schema.modules:
            for u in mod.uses:
                if u not in modules:
                    self.error("modules.yaml", f"module {mod.name} uses unknown module {u}")
            for cls in mod.classes:
                src = f"{cls.source}: class {cls.name!r}"
                if cls.superclass is not None:
                    cls.superclass = lookup(mod, cls.superclass, classes, "superclass", src)
                for mem in cls.members:
                    msrc = f"{mem.source}: {cls.name}.{mem.name}"
                    if mem.enum:
                        mem.enum = lookup(mod, mem.enum, enums, "enumeration", msrc)
                    if mem.target:
                        mem.target = lookup(mod, mem.target, classes, "class", msrc)
                    for p in mem.params:
                        if p.target:
                            p.target = lookup(mod, p.target, classes, "class", msrc)
                        if p.enum:
                            p.enum = lookup(mod, p.enum, enums, "enumeration", msrc)
                for n in cls.narrowings:
                    if n.target is not None:
                        n.target = lookup(mod, n.target, classes, "class",
                                          f"{n.source}: {cls.name} narrows {n.name}")


def load(root):
    """Loads the schema under root; raises SchemaError listing every problem."""
    return _Reader(root).load()
