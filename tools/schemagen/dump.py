r"""The canonical text form of a schema.

The C++ schema-dump tool prints the registered model in exactly this form,
so every rule here is one the C++ side can follow without Python:

- Lines end with a single LF; the text ends with one. No trailing spaces.
- First line: "canonical-schema 1".
- One text per model (the engine's unless another is named): its built-in
  modules and then its own, in registration order. Per module: "module <name>" ("module <name>
  builtin" for the framework's own), then "  uses <m1> <m2>" or "  uses -".
- Then its classes in registration order:
  "class <module.name> id <id> <abstract|concrete> super <module.name|->"
  followed by " default_constructor" for a class whose class object makes
  default instances,
  then "  subclasses <q1> <q2> ..." when it has any (direct subclasses in the
  order they were linked: module registration order, then class registration
  order), then one line per member of the class object's member list
  (inherited members from the root down, then its own; a narrowed
  re-declaration stands at the inherited member's place):
    attribute <id> <name> <type>[ enum=<q>][ default=<v>][ min=<v>][ max=<v>][ transient] traits=<n>
    to_one <id> <name> <ownership> target=<q> <nullable|required>[ transient] traits=<n>
    to_many <id> <name> <ownership> target=<q> item=<singular>[ transient] traits=<n>
    operation <id> <name> params=<p>[,<p>...]|-[ flush=<name>] traits=<n>
  with a parameter written <name>:<type> or <name>:object(<q>).
- Then its enumerations in registration order: "enum <module.name> id <id>
  values <count>", then "  value <ordinal> <name>" per value in declaration
  order.

Values: bool true/false; integers in decimal; double as C printf "%.17g";
float rounded to single precision, then "%.9g"; text in double quotes with
backslash, double quote and control characters escaped (\\ \" \n \t \r and
\u00XX), other characters as UTF-8; an enumeration default by its value name.
An absent default, minimum or maximum is left out.
"""

import struct

from . import model as m
from .validator import class_index, effective_members


def _float32(v):
    return struct.unpack("<f", struct.pack("<f", float(v)))[0]


def _text(s):
    out = ['"']
    for ch in s:
        if ch in '\\"':
            out.append("\\" + ch)
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "\r":
            out.append("\\r")
        elif ord(ch) < 0x20 or ord(ch) == 0x7f:
            out.append(f"\\u{ord(ch):04x}")
        else:
            out.append(ch)
    out.append('"')
    return "".join(out)


def format_value(type_, v):
    if type_ == "bool":
        return "true" if v else "false"
    if type_ in ("int32", "int64"):
        return str(int(v))
    if type_ == "double":
        return "%.17g" % float(v)
    if type_ == "float":
        return "%.9g" % _float32(v)
    if type_ == "string":
        return _text(v)
    if type_ in ("enum", "uuid"):
        return str(v)
    raise ValueError(f"no value form for {type_}")


def _param(p):
    if p.type == "object":
        return f"{p.name}:object({p.target})"
    if p.type == "enum":
        return f"{p.name}:enum({p.enum})"
    return f"{p.name}:{p.type}"


def member_line(mem):
    parts = [mem.kind, str(mem.id), mem.name]
    if mem.kind == m.ATTRIBUTE:
        parts.append(mem.type)
        if mem.enum:
            parts.append(f"enum={mem.enum}")
        if mem.has_default:
            parts.append("default=" + format_value(mem.type, mem.default))
        if mem.minimum is not None:
            parts.append("min=" + format_value(mem.type, mem.minimum))
        if mem.maximum is not None:
            parts.append("max=" + format_value(mem.type, mem.maximum))
    elif mem.kind == m.TO_ONE:
        parts += [mem.ownership, f"target={mem.target}",
                  "required" if "required" in mem.flags else "nullable"]
    elif mem.kind == m.TO_MANY:
        parts += [mem.ownership, f"target={mem.target}", f"item={mem.item}"]
    else:
        parts.append("params=" + (",".join(_param(p) for p in mem.params) or "-"))
        if mem.flush is not None:
            parts.append(f"flush={mem.flush}")
    if mem.transient:
        parts.append("transient")
    parts.append(f"traits={mem.traits}")
    return " ".join(parts)


def dump(schema, model=m.DEFAULT_MODEL):
    """Returns the canonical text of one model of a validated schema: its
    built-in modules and the modules registered in it."""
    modules = schema.modules_of(model)
    classes = class_index(schema)
    subclasses = {c.qualified: [] for mod in modules for c in mod.classes}
    for mod in modules:
        for cls in mod.classes:
            if cls.superclass:
                subclasses[cls.superclass].append(cls.qualified)

    lines = ["canonical-schema 1"]
    for mod in modules:
        lines.append(f"module {mod.name}" + (" builtin" if mod.builtin else ""))
        lines.append("  uses " + (" ".join(mod.uses) or "-"))
        for cls in mod.classes:
            lines.append(f"class {cls.qualified} id {cls.id} "
                         f"{'abstract' if cls.abstract else 'concrete'} super {cls.superclass or '-'}"
                         + (" default_constructor" if cls.default_constructor else ""))
            if subclasses[cls.qualified]:
                lines.append("  subclasses " + " ".join(subclasses[cls.qualified]))
            for mem in effective_members(cls, classes):
                lines.append("  " + member_line(mem))
        for e in mod.enums:
            lines.append(f"enum {e.qualified} id {e.id} values {len(e.values)}")
            for name, ordinal in e.values:
                lines.append(f"  value {ordinal} {name}")
    return "\n".join(lines) + "\n"
