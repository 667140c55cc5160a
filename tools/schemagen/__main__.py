"""Command line: python3 -m schemagen <command> <schema folder> [...]

  validate <schema>            load and check; prints every problem, exit 1 on any
  dump <schema> [-o FILE]      write the canonical text (stdout by default)
  check-golden <schema> FILE   compare the canonical text with FILE; prints a diff

  generate <schema> OUT --registry NS::FN [--stamp FILE]
                               write the C++ code of one model's modules under OUT
  list-sources <schema> --registry NS::FN
                               print the generated .cpp files of one model
  list-headers <schema> --registry NS::FN
                               print the generated headers of one model

dump, check-golden, generate, list-sources and list-headers take --model NAME for a model
other than the engine's.
"""

import argparse
import difflib
import sys

from . import emit_cpp
from .dump import dump
from .model import DEFAULT_MODEL
from .loader import SchemaError, load
from .validator import validate


def _load_valid(folder):
    try:
        schema = load(folder)
    except SchemaError as e:
        for line in e.errors:
            print(line, file=sys.stderr)
        return None
    problems = validate(schema)
    for line in problems:
        print(line, file=sys.stderr)
    return None if problems else schema


def main(argv=None):
    parser = argparse.ArgumentParser(prog="schemagen")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("validate")
    p.add_argument("schema")
    p = sub.add_parser("dump")
    p.add_argument("schema")
    p.add_argument("-o", "--output")
    p.add_argument("--model", default=DEFAULT_MODEL)
    p = sub.add_parser("check-golden")
    p.add_argument("schema")
    p.add_argument("golden")
    p.add_argument("--model", default=DEFAULT_MODEL)
    p = sub.add_parser("generate")
    p.add_argument("schema")
    p.add_argument("out")
    p.add_argument("--registry", required=True)
    p.add_argument("--stamp")
    p.add_argument("--model", default=DEFAULT_MODEL)
    for command in ("list-sources", "list-headers"):
        p = sub.add_parser(command)
        p.add_argument("schema")
        p.add_argument("--registry", required=True)
        p.add_argument("--model", default=DEFAULT_MODEL)
    args = parser.parse_args(argv)

    schema = _load_valid(args.schema)
    if schema is None:
        return 1
    if args.command == "validate":
        counts = [f"{len(mod.classes)} classes, {len(mod.enums)} enums in {mod.name}"
                  + ("" if mod.builtin else f" (model {mod.model})")
                  for mod in schema.modules]
        print("schema valid: " + "; ".join(counts))
        return 0
    if args.model not in schema.models():
        print(f"no model {args.model}; the schema has {', '.join(schema.models())}", file=sys.stderr)
        return 1
    if args.command == "list-sources":
        print(";".join(emit_cpp.source_list(schema, args.registry, args.model)))
        return 0
    if args.command == "list-headers":
        emitter = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(args.schema, schema), args.registry,
                                   args.model, emit_cpp.read_reaction_seams(args.schema, schema),
                                   emit_cpp.read_engine_parts(args.schema, schema))
        print(";".join(sorted(rel for rel in emitter.files() if rel.endswith(".h"))))
        return 0
    if args.command == "generate":
        emitter = emit_cpp.Emitter(schema, emit_cpp.read_handwritten(args.schema, schema), args.registry,
                                   args.model, emit_cpp.read_reaction_seams(args.schema, schema),
                                   emit_cpp.read_engine_parts(args.schema, schema))
        files = emitter.files()
        missing = set(emit_cpp.source_list(schema, args.registry, args.model)) - set(files)
        if missing:
            print("generator produced no " + ", ".join(sorted(missing)), file=sys.stderr)
            return 1
        written = emit_cpp.write_files(args.out, files)
        if args.stamp:
            with open(args.stamp, "w", encoding="utf-8") as f:
                f.write(f"{len(files)} files, {written} rewritten\n")
        return 0
    text = dump(schema, args.model)
    if args.command == "dump":
        if args.output:
            with open(args.output, "w", encoding="utf-8", newline="\n") as f:
                f.write(text)
        else:
            sys.stdout.write(text)
        return 0
    with open(args.golden, encoding="utf-8") as f:
        golden = f.read()
    if golden == text:
        print(f"canonical dump matches {args.golden}")
        return 0
    sys.stdout.writelines(difflib.unified_diff(
        golden.splitlines(True), text.splitlines(True), args.golden, "schema", n=2))
    print("canonical dump differs from the golden file; if the change is intended, "
          "regenerate it with: python3 -m schemagen dump <schema> [--model <model>] -o <golden>")
    return 1


if __name__ == "__main__":
    sys.exit(main())
