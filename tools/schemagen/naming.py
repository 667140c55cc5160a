"""Names of generated C++ entities, derived from schema names.

The generated code must use exactly these names, since hand-written engine
classes derive from the generated bases and override their accessors.
"""

from . import model as m


def upper_camel(schema_name):
    """Each underscore-separated word with its first letter made upper case
    and the other letters kept: "owned_main_tracks" gives OwnedMainTracks,
    "MIDI_OMNI_source" gives MIDIOMNISource."""
    return "".join(w[:1].upper() + w[1:] for w in schema_name.split("_"))


def lower_camel(schema_name):
    """The upper-camel-case name with its first letter made lower case."""
    name = upper_camel(schema_name)
    return name[:1].lower() + name[1:]


def model_class(cls):
    return upper_camel(cls.name)


def base_class(cls):
    return upper_camel(cls.name) + "Base"


def class_object(cls):
    return upper_camel(cls.name) + "Class"


def enum_value_class(enum):
    return upper_camel(enum.name)


def enum_definition(enum):
    return upper_camel(enum.name) + "Definition"


def member_definition(member):
    """The definition class nested in the class object."""
    suffix = {m.ATTRIBUTE: "AttributeDefinition", m.TO_ONE: "RelationshipDefinition",
              m.TO_MANY: "RelationshipDefinition", m.OPERATION: "OperationDefinition"}[member.kind]
    return upper_camel(member.name) + suffix


def parameter_class(param):
    return upper_camel(param.name) + "Param"


def accessor_stem(member):
    """The UpperCamel stem of a member's get and set accessors: its own name,
    or the one its 'accessor' gives (where its own would hide an accessor of
    the model object, which is not virtual)."""
    return upper_camel(member.accessor or member.name)


def accessors(member):
    """Names of the accessors that the generated base declares for a member,
    in declaration order."""
    n = accessor_stem(member)
    if member.kind == m.ATTRIBUTE:
        names = [f"get{n}"]
        if "publish" in member.engine:
            names.append(f"publish{n}")
        if "set" in member.engine or member.type == "enum" or "no_generic_publish" not in member.flags:
            names.append(f"set{n}")
        return names
    if member.kind == m.TO_ONE:
        has_set = "set" in member.engine or "settable" in member.flags
        return [f"get{n}"] + ([f"set{n}"] if has_set else [])
    if member.kind == m.TO_MANY:
        read = [f"get{n}Count", f"get{n}At", f"indexIn{n}"]
        if "fixed" in member.flags:
            return read
        return read + [f"insertInto{n}", f"removeFrom{n}", f"clear{n}"]
    return [lower_camel(member.name)]


def int32_storage_bits(minimum, maximum):
    """The narrowest signed width of 8, 16 or 32 bits that holds an int32
    attribute's declared range; the full range takes 32."""
    if minimum is None or maximum is None:
        return 32
    for bits in (8, 16):
        if -2**(bits - 1) <= minimum and maximum <= 2**(bits - 1) - 1:
            return bits
    return 32
