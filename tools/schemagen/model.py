"""Plain objects that the loader builds from the schema files.

Nothing here knows about YAML; the validator and the writers work on these
objects only. Names are schema names (lower case with underscores, except a
few built-in members); references to classes and enumerations are resolved
by the loader into qualified names "module.name".
"""

from dataclasses import dataclass, field
from typing import Optional

ATTRIBUTE = "attribute"
TO_ONE = "to_one"
TO_MANY = "to_many"
OPERATION = "operation"
MEMBER_KINDS = (ATTRIBUTE, TO_ONE, TO_MANY, OPERATION)

SCALAR_TYPES = ("bool", "int32", "int64", "float", "double", "string", "enum", "uuid")
ARRAY_TYPES = ("byte_array", "bool_array", "int16_array", "int32_array", "int64_array",
               "float_array", "double_array", "string_array")
ATTRIBUTE_TYPES = SCALAR_TYPES + ARRAY_TYPES
# Types that hold no default, minimum or maximum of their own.
TYPES_WITHOUT_DEFAULT = ARRAY_TYPES
# The one default a UUID attribute may name: its definition then reports a
# default (the member is not required when read) and a reset stores zero.
ZERO_UUID = "00000000-0000-0000-0000-000000000000"
# Attributes whose values may compare unordered (a NaN).
FLOATING_TYPES = ("float", "double", "float_array", "double_array")
PARAMETER_TYPES = ("bool", "int32", "int64", "float", "double", "string", "object", "enum",
                   "byte_array", "int32_array", "double_array")
OWNERSHIPS = ("weak", "shared", "strong")

# Flags a member may carry, by kind. "engine" words say which accessors the
# generated base offers and, for operations, who implements them.
# The model object's own accessors, which are not virtual: a generated one of
# the same name would hide them, so that the same call meant one thing
# through the model object and another through the class.
MODEL_OBJECT_ACCESSORS = frozenset({
    "getObjectId", "setObjectId", "getParentLink", "getWriteIndex", "setWriteIndex",
    "getClassTraits", "setClassTraits", "getChildren", "getDescendants",
})

MEMBER_FLAGS = {
    ATTRIBUTE: ("transient", "not_reducible", "no_generic_publish", "builtin", "unordered_is_same"),
    TO_ONE: ("transient", "settable", "required", "movable"),
    TO_MANY: ("transient", "fixed"),
    OPERATION: (),
}
ENGINE_WORDS = {
    ATTRIBUTE: ("publish", "set"),
    TO_ONE: ("set",),
    TO_MANY: (),
    OPERATION: ("sent", "handled", "reducible", "synchronous"),
}
MODEL_CLASS_TRAITS = ("notified_of_attached_descendants", "makes_processor", "per_voice")

# Node reactions (the "react" key of a member, the "reacts" list of a class):
# what the generated setter, list operation or handler tells the object's
# node besides storing. See schema/README.md, "Node reactions".
REACTION_VALUE_FORMS = ("beats", "int64", "decibel_gain")  # an argument's form other than its type's own
NODE_FORMS = ("make", "current")                # a target's node: made when missing, or as it is
ADD_ORDERS = ("after", "before", "none")
REMOVE_ORDERS = ("before", "after", "none")
CLEAR_FORMS = ("always", "not_empty", "each", "none")
FORWARD_BASE = 0x40000000                       # message id of a forward: this plus the member id

# The model that a module joins when modules.yaml names none: the engine's
# own model of documents and configuration. Other models (such as the
# protocol's) hold their modules apart, with a number space of their own;
# built-in modules belong to every model.
DEFAULT_MODEL = "engine"

INT32_MIN = -2**31
INT32_MAX = 2**31 - 1


@dataclass
class Parameter:
    name: str
    type: str
    target: Optional[str] = None  # qualified class name for "object" parameters
    enum: Optional[str] = None    # qualified enumeration of "enum" parameters


@dataclass
class Argument:
    """One argument of a reaction's message: a member's stored value (or an
    operation's parameter) in the form its type gives, unless `form` names
    another ("beats": a double as a musical position; "int64": an int32 or
    enum number widened)."""
    name: str
    form: Optional[str] = None


@dataclass
class Reaction:
    """What a change of one member tells the object's node.

    form "message": message `message` on every call; "forward": message
    FORWARD_BASE + member id only when the value changed; "forward_message":
    that forward, then message `message` on every call; "children": child
    edits of kind `child_kind` under the owner's node; "messages": a list's
    insert, remove and clear as messages to the owner's node; "make": the
    to-one's new target, or the item a list insert adds, gets its node, and
    nothing is queued (whoever uses the node wires it)."""
    form: str
    source: str
    member: Optional[str] = None         # the member reacted to (class-level reactions)
    message: Optional[int] = None
    args: Optional[list] = None          # [Argument]; None = the member's own value / the parameters
    node: Optional[str] = None           # to-ones: NODE_FORMS
    child_kind: Optional[int] = None
    add: str = "after"
    remove: str = "before"
    clear: str = "always"
    insert_message: Optional[int] = None
    remove_message: Optional[int] = None
    clear_message: Optional[int] = None


@dataclass
class Member:
    name: str
    id: int
    kind: str
    source: str
    type: Optional[str] = None          # attributes
    enum: Optional[str] = None          # qualified enumeration of an enum attribute
    has_default: bool = False
    default: object = None
    minimum: object = None
    maximum: object = None
    target: Optional[str] = None        # qualified class of a relationship
    ownership: Optional[str] = None
    item: Optional[str] = None          # singular name of a to-many
    params: list = field(default_factory=list)
    flags: frozenset = frozenset()
    engine: frozenset = frozenset()
    narrowed: bool = False              # a subclass's re-declaration of an inherited member
    react: Optional[Reaction] = None    # the node reaction of the generated accessor
    flush: Optional[str] = None         # operations: the merged operation its queuing sends first
    accessor: Optional[str] = None      # the name its accessors take in place of its own

    @property
    def transient(self):
        return "transient" in self.flags

    @property
    def traits(self):
        """The member definition's constant traits byte."""
        if self.kind == ATTRIBUTE:
            return (0 if "not_reducible" in self.flags else 1) | \
                   (0 if "no_generic_publish" in self.flags else 2) | \
                   (8 if "builtin" in self.flags else 0)
        if self.kind == TO_ONE:
            return (1 if "settable" in self.flags else 0) | 4
        if self.kind == OPERATION:
            return 1 if "reducible" in self.engine else 0
        return 0


@dataclass
class Narrowing:
    """A subclass's own definition of an inherited member (same name, id,
    kind and place): a relationship may name a derived target, an attribute
    another default or range; either may answer duplication otherwise."""
    name: str
    target: Optional[str]                # qualified; None keeps the inherited target
    transient: Optional[bool]            # None keeps the inherited flag
    source: str
    # Attributes: the keys given among "default", "min", "max", each with its
    # new value (None: the redefinition has none).
    values: dict = field(default_factory=dict)
    required: Optional[bool] = None      # to-ones: None keeps the inherited nullability


@dataclass
class ClassDef:
    module: str
    name: str
    id: int
    superclass: Optional[str]            # qualified; None only for the framework's root
    abstract: bool
    source: str
    default_constructor: bool = False    # the class object makes ready-bound instances
    traits: frozenset = frozenset()
    members: list = field(default_factory=list)      # own members, declaration order
    narrowings: list = field(default_factory=list)
    reacts: list = field(default_factory=list)       # [Reaction] to inherited members
    details_source: Optional[str] = None  # the members file that describes the class

    @property
    def qualified(self):
        return f"{self.module}.{self.name}"


@dataclass
class EnumDef:
    module: str
    name: str
    id: int
    values: list                         # [(name, ordinal)] in declaration order
    source: str

    @property
    def qualified(self):
        return f"{self.module}.{self.name}"


@dataclass
class Module:
    name: str
    namespace: str
    builtin: bool
    uses: list
    model: str = DEFAULT_MODEL           # ignored for built-in modules: they are in every model
    classes: list = field(default_factory=list)      # registration order
    enums: list = field(default_factory=list)        # registration order


@dataclass
class Schema:
    modules: list                        # registration order

    def module(self, name):
        for m in self.modules:
            if m.name == name:
                return m
        return None

    def models(self):
        """Names of the models, in the order in which modules.yaml first names them."""
        names = []
        for mod in self.modules:
            if not mod.builtin and mod.model not in names:
                names.append(mod.model)
        return names or [DEFAULT_MODEL]

    def modules_of(self, model):
        """The modules that one model registers, in registration order."""
        return [m for m in self.modules if m.builtin or m.model == model]

    def all_classes(self):
        for m in self.modules:
            yield from m.classes

    def all_enums(self):
        for m in self.modules:
            yield from m.enums
