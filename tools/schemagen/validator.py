"""Whole-model checks on a loaded schema.

Every rule here is one that the model's registration or the peer relies on:
one number space for class and enumeration ids across all modules of a
model, names unique per module, references that stay inside one model, a
class tree without cycles whose superclasses are registered no later than
their subclasses, member ids and names unique per class including inherited
members, and enumerations whose names and ordinals each name exactly one
value.
"""

import math

from . import model as m
from . import naming


def class_index(schema):
    return {c.qualified: c for c in schema.all_classes()}


def ancestors(cls, classes):
    """The superclass chain of cls, nearest first; stops at a cycle."""
    chain, seen = [], {cls.qualified}
    sup = cls.superclass
    while sup is not None and sup in classes and sup not in seen:
        seen.add(sup)
        chain.append(classes[sup])
        sup = classes[sup].superclass
    return chain


def conforms(cls_name, to_name, classes):
    if cls_name == to_name:
        return True
    return any(a.qualified == to_name for a in ancestors(classes[cls_name], classes))


def effective_members(cls, classes):
    """The member list of a class object: inherited members from the root
    down, then its own, with narrowed re-declarations in place of the
    inherited definition. Assumes a valid tree."""
    chain = list(reversed(ancestors(cls, classes))) + [cls]
    members = []
    for level in chain:
        for n in level.narrowings:
            for i, mem in enumerate(members):
                if mem.name == n.name:
                    members[i] = redefined(mem, n)
        members.extend(level.members)
    return members


def redefined(mem, n):
    """The member as narrowing n re-declares it."""
    narrowed = m.Member(**{**mem.__dict__})
    narrowed.narrowed = True
    if n.target is not None:
        narrowed.target = n.target
    if n.transient is not None:
        flags = set(mem.flags) - {"transient"}
        if n.transient:
            flags.add("transient")
        narrowed.flags = frozenset(flags)
    if n.required is not None:
        flags = set(narrowed.flags) - {"required"}
        if n.required:
            flags.add("required")
        narrowed.flags = frozenset(flags)
    if "default" in n.values:
        narrowed.has_default = n.values["default"] is not None
        narrowed.default = n.values["default"]
    if "min" in n.values:
        narrowed.minimum = n.values["min"]
    if "max" in n.values:
        narrowed.maximum = n.values["max"]
    return narrowed


def _is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def _check_attribute(err, where, mem, enums):
    t = mem.type
    if t in m.TYPES_WITHOUT_DEFAULT:
        if mem.has_default or mem.minimum is not None or mem.maximum is not None:
            err(where, f"a {t} attribute holds no default, minimum or maximum")
        return
    if t == "uuid":
        if mem.minimum is not None or mem.maximum is not None:
            err(where, "a uuid attribute has no range")
        if mem.has_default and mem.default != m.ZERO_UUID:
            err(where, f"the only default of a uuid attribute is {m.ZERO_UUID}")
        return
    if t in ("bool", "string", "enum") and (mem.minimum is not None or mem.maximum is not None):
        err(where, f"a {t} attribute has no range")
    if t in ("int32", "int64"):
        low, high = (m.INT32_MIN, m.INT32_MAX) if t == "int32" else (-2**63, 2**63 - 1)
        for what, v in (("default", mem.default if mem.has_default else None),
                        ("min", mem.minimum), ("max", mem.maximum)):
            if v is not None and (isinstance(v, bool) or not isinstance(v, int) or not low <= v <= high):
                err(where, f"{what} {v!r} is not a {t}")
                return
    if t in ("float", "double"):
        for what, v in (("default", mem.default if mem.has_default else None),
                        ("min", mem.minimum), ("max", mem.maximum)):
            if v is not None and (not _is_number(v) or not math.isfinite(v)):
                err(where, f"{what} {v!r} is not a finite number")
                return
    if mem.minimum is not None and mem.maximum is not None and mem.minimum > mem.maximum:
        err(where, f"minimum {mem.minimum} lies above maximum {mem.maximum}")
    if mem.has_default and _is_number(mem.default):
        if (mem.minimum is not None and mem.default < mem.minimum) or \
                (mem.maximum is not None and mem.default > mem.maximum):
            err(where, f"default {mem.default} lies outside {mem.minimum}..{mem.maximum}")
    if t == "bool" and mem.has_default and not isinstance(mem.default, bool):
        err(where, f"default {mem.default!r} is not true or false")
    if t == "string" and mem.has_default and not isinstance(mem.default, str):
        err(where, f"default {mem.default!r} is not a text")
    if t == "enum":
        enum = enums.get(mem.enum)
        if mem.has_default and enum is not None and mem.default not in [n for n, _ in enum.values]:
            err(where, f"default {mem.default!r} is no value of {mem.enum}")


# The attribute types whose stored values a reaction's message can carry, and
# the forms each may take instead of its own.
_ARGUMENT_TYPES = {"bool": (), "int32": ("int64",), "int64": (), "float": (), "double": ("beats", "decibel_gain"),
                   "enum": ("int64",)}
_PARAMETER_ARGUMENT_TYPES = {"bool": (), "int32": ("int64",), "int64": (), "float": (), "double": ("beats", "decibel_gain"),
                             "enum": ("int64",), "object": ()}


def _check_reaction(err, where, mem, r, members, inherited):
    """One reaction against its member: the form fits the member's kind, the
    arguments name what the message can carry, and a reaction to an inherited
    member is one that an override can add after the inherited accessor."""
    forms = {m.ATTRIBUTE: ("message", "forward", "forward_message"), m.TO_ONE: ("message", "forward", "make"),
             m.TO_MANY: ("children", "messages", "make"), m.OPERATION: ("message",)}[mem.kind]
    if r.form not in forms:
        err(where, f"a {mem.kind} reacts with {' or '.join(forms)}")
        return
    if inherited and r.form in ("forward", "forward_message"):
        err(where, "a reaction to an inherited member posts on every call ('message')")
    if mem.kind == m.OPERATION and "handled" not in mem.engine:
        err(where, "only an operation that the engine handles reacts")
    if mem.kind == m.TO_ONE and r.node is None and r.form != "make":
        err(where, "a to-one's reaction says whether the target's node is made ('node: make') "
                   "or taken as it is ('node: current')")
    if (mem.kind != m.TO_ONE or r.form == "make") and r.node is not None:
        err(where, "'node' belongs to to-one reactions")
    if r.args is not None and mem.kind in (m.TO_ONE, m.TO_MANY):
        err(where, "'args' belongs to attribute and operation reactions")
    for a in r.args or []:
        if mem.kind == m.OPERATION:
            p = next((p for p in mem.params if p.name == a.name), None)
            if p is None:
                err(where, f"argument {a.name}: no parameter of that name")
            elif p.type not in _PARAMETER_ARGUMENT_TYPES:
                err(where, f"argument {a.name}: a {p.type} parameter cannot travel in a node message")
            elif a.form and a.form not in _PARAMETER_ARGUMENT_TYPES[p.type]:
                err(where, f"argument {a.name}: a {p.type} cannot travel as {a.form}")
            continue
        target = members.get(a.name)
        if target is None or target.kind != m.ATTRIBUTE:
            err(where, f"argument {a.name}: no attribute of that name in the class")
        elif target.type not in _ARGUMENT_TYPES:
            err(where, f"argument {a.name}: a {target.type} cannot travel in a node message")
        elif a.form and a.form not in _ARGUMENT_TYPES[target.type]:
            err(where, f"argument {a.name}: a {target.type} cannot travel as {a.form}")
    if mem.kind == m.ATTRIBUTE and r.args is None and mem.type not in _ARGUMENT_TYPES:
        err(where, f"a {mem.type} cannot travel in a node message; give 'args'")
    if mem.kind == m.OPERATION and r.args is None:
        for p in mem.params:
            if p.type not in _PARAMETER_ARGUMENT_TYPES:
                err(where, f"parameter {p.name}: a {p.type} cannot travel in a node message; give 'args'")


def validate(schema):
    """Returns the list of problems found; empty when the schema is sound."""
    problems = []

    def err(where, message):
        problems.append(f"{where}: {message}")

    # Modules.
    seen_modules = []
    for i, mod in enumerate(schema.modules):
        if mod.name in seen_modules:
            err("modules.yaml", f"module {mod.name} is listed twice")
        if mod.builtin and any(not p.builtin for p in schema.modules[:i]):
            err("modules.yaml", f"built-in module {mod.name} must come before every schema module")
        for u in mod.uses:
            if u == mod.name:
                err("modules.yaml", f"module {mod.name} uses itself")
            elif u not in seen_modules:
                err("modules.yaml", f"module {mod.name} uses {u}, which is not registered before it")
        if not mod.builtin and not mod.classes and not mod.enums:
            err("modules.yaml", f"module {mod.name} defines nothing")
        seen_modules.append(mod.name)
    position = {mod.name: i for i, mod in enumerate(schema.modules)}

    # One name space per module; one number space for class and enumeration
    # ids per model, the built-in modules included in each.
    def described(d):
        kind = "class" if isinstance(d, m.ClassDef) else "enum"
        return kind, f"{d.source}: {kind} {d.qualified}"

    for mod in schema.modules:
        names = {}
        for d in list(mod.classes) + list(mod.enums):
            kind, where = described(d)
            if d.name in names:
                err(where, f"name already used by {names[d.name]}")
            names.setdefault(d.name, f"{kind} {d.qualified}")
    for model in schema.models():
        ids = {}
        for mod in schema.modules_of(model):
            for d in list(mod.classes) + list(mod.enums):
                kind, where = described(d)
                if d.id in ids:
                    err(where, f"id {d.id} already used by {ids[d.id]}")
                ids.setdefault(d.id, f"{kind} {d.qualified}")

    # A model knows only its own modules and the built-in ones.
    module_of = {mod.name: mod for mod in schema.modules}

    def foreign(from_module, ref):
        """True when ref (a module name, or a qualified name) lies in a model
        that from_module is not in."""
        a, b = module_of[from_module], module_of.get(ref.split(".")[0])
        return b is not None and not a.builtin and not b.builtin and a.model != b.model

    for mod in schema.modules:
        for u in mod.uses:
            if foreign(mod.name, u):
                err("modules.yaml", f"module {mod.name} of model {mod.model} uses {u}, "
                                    f"which belongs to model {module_of[u].model}")
        for cls in mod.classes:
            where = f"{cls.source}: class {cls.qualified}"
            if cls.default_constructor and cls.abstract:
                err(where, "an abstract class has no default constructor")
            refs = [("superclass", cls.superclass)]
            for mem in cls.members:
                refs += [(f"{mem.name}", mem.enum), (f"{mem.name}", mem.target)]
                refs += [(f"{mem.name}({p.name})", p.target) for p in mem.params]
                refs += [(f"{mem.name}({p.name})", p.enum) for p in mem.params]
            refs += [(f"narrowed {n.name}", n.target) for n in cls.narrowings if n.target]
            for what, ref in refs:
                if ref and foreign(mod.name, ref):
                    err(where, f"{what} names {ref}, which belongs to another model")

    # Class tree.
    classes = class_index(schema)
    enums = {e.qualified: e for e in schema.all_enums()}
    tree_ok = True
    for cls in schema.all_classes():
        where = f"{cls.source}: class {cls.qualified}"
        if cls.superclass is None:
            continue
        if cls.superclass == cls.qualified:
            err(where, "is its own superclass")
            tree_ok = False
            continue
        sup = classes[cls.superclass]
        if position[sup.module] > position[cls.module]:
            err(where, f"superclass {sup.qualified} belongs to a module registered later")
        # Walk up; meeting cls again means a cycle.
        seen, cur = {cls.qualified}, sup
        while cur is not None:
            if cur.qualified in seen:
                err(where, f"superclass chain runs in a cycle through {cur.qualified}")
                tree_ok = False
                break
            seen.add(cur.qualified)
            cur = classes.get(cur.superclass) if cur.superclass else None

    # Members.
    for cls in schema.all_classes():
        where = f"{cls.source}: class {cls.qualified}"
        for mem in cls.members:
            mwhere = f"{mem.source}: {cls.qualified}.{mem.name}"
            if "builtin" in mem.flags and not schema.module(cls.module).builtin:
                err(mwhere, "only the framework's own members are built in")
            if mem.kind != m.OPERATION and "builtin" not in mem.flags:
                hiding = sorted(set(naming.accessors(mem)) & m.MODEL_OBJECT_ACCESSORS)
                if hiding:
                    err(mwhere, f"its accessor {hiding[0]} would hide the model object's; "
                                f"give it an 'accessor' name")
            if mem.kind == m.ATTRIBUTE:
                _check_attribute(err, mwhere, mem, enums)
                if "unordered_is_same" in mem.flags and mem.type not in m.FLOATING_TYPES:
                    err(mwhere, "only floating-point attributes compare unordered")
            elif mem.kind == m.TO_ONE and "movable" in mem.flags:
                if mem.ownership != "strong" or not ({"settable"} & mem.flags or "set" in mem.engine):
                    err(mwhere, "a movable to-one is strong and has a setter (settable, or engine set)")
            elif mem.kind == m.OPERATION:
                if len(mem.engine & {"sent", "handled"}) != 1:
                    err(mwhere, "an operation is either sent or handled by the engine")
                if "synchronous" in mem.engine and ("sent" not in mem.engine or "reducible" in mem.engine):
                    err(mwhere, "only a sent operation that is not reducible can be synchronous")
                if mem.flush is not None:
                    linked = next((x for x in cls.members if x.name == mem.flush and x is not mem), None)
                    if linked is None or linked.kind != m.OPERATION or "reducible" not in linked.engine:
                        err(mwhere, f"the flush link {mem.flush} is no other merged operation of the class")
                pnames = [p.name for p in mem.params]
                for p in set(pnames):
                    if pnames.count(p) > 1:
                        err(mwhere, f"parameter {p} given twice")
        if not tree_ok:
            continue
        inherited = effective_members(classes[cls.superclass], classes) if cls.superclass else []
        by_name = {mem.name: mem for mem in inherited}
        for n in cls.narrowings:
            nwhere = f"{n.source}: {cls.qualified} narrows {n.name}"
            base = by_name.get(n.name)
            if base is None or base.kind not in (m.TO_ONE, m.TO_MANY, m.ATTRIBUTE):
                err(nwhere, "no inherited relationship or attribute of that name")
            elif n.required is not None and base.kind != m.TO_ONE:
                err(nwhere, "only a to-one relationship is narrowed to required or nullable")
            elif base.kind == m.ATTRIBUTE:
                if n.target is not None:
                    err(nwhere, "only a relationship names a target")
                else:
                    _check_attribute(err, nwhere, redefined(base, n), enums)
            elif n.values:
                err(nwhere, "only an attribute takes a default or range")
            elif n.target is not None and not conforms(n.target, base.target, classes):
                err(nwhere, f"{n.target} does not derive from the inherited target {base.target}")
            if [x.name for x in cls.narrowings].count(n.name) > 1:
                err(nwhere, "narrowed twice in one class")
        names, mids = {}, {}
        inherited_ids = {id(x) for x in inherited}
        for mem in inherited + cls.members:
            owner = "inherited" if id(mem) in inherited_ids else "own"
            if mem.name in names:
                err(where, f"member name {mem.name} used twice ({names[mem.name]} and {owner})")
            names.setdefault(mem.name, owner)
            if mem.id in mids:
                err(where, f"member id {mem.id} of {mem.name} already used by {mids[mem.id]}")
            mids.setdefault(mem.id, mem.name)
        everything = {mem.name: mem for mem in inherited + cls.members}
        for mem in cls.members:
            if mem.react is not None:
                _check_reaction(err, f"{mem.source}: {cls.qualified}.{mem.name} react", mem, mem.react,
                                everything, inherited=False)
        reacted = set()
        for r in cls.reacts:
            rwhere = f"{r.source}: {cls.qualified} reacts to {r.member}"
            base = by_name.get(r.member)
            if base is None:
                err(rwhere, "no inherited member of that name")
                continue
            if r.member in reacted:
                err(rwhere, "reacted to twice in one class")
            reacted.add(r.member)
            _check_reaction(err, rwhere, base, r, everything, inherited=True)

    # Enumerations.
    for e in schema.all_enums():
        where = f"{e.source}: enum {e.qualified}"
        if not e.values:
            err(where, "has no values")
        vnames, ordinals = set(), set()
        for name, ordinal in e.values:
            if name in vnames:
                err(where, f"value name {name} used twice")
            if ordinal in ordinals:
                err(where, f"ordinal {ordinal} used twice")
            vnames.add(name)
            ordinals.add(ordinal)
    return list(dict.fromkeys(problems))  # a built-in module is checked once per model
