#!/usr/bin/env python3
"""The engine's areas as layers.

The engine's model side lies in one folder per area (src/main/model-cpp/<area>
with its headers in src/main/model-include/tmo/<area>), its hand-written core
in one folder per subsystem (src/main/cpp/<subsystem>, headers in
src/main/include/tmo/<subsystem>). An include path names the area it reaches
("tmo/track/TrackNode.h"); one written as a relative path reaches the area
whose folder it lands in, relative to the including file ("../track/TrackNode.h")
or to any include folder the build gives it ("../model-include/tmo/track/TrackNode.h"
through src/main/include), and counts the same. This check lists, for every
area, the other areas its sources and headers include, and fails when

  - the engine core (the engine object, the node manager and the bases of
    engine objects and nodes) includes any area: everything builds on it;
  - two areas include each other: one of them must be the lower layer, and
    what both need belongs there.

Tests are not looked at: a test may drive several areas at once.

The pairs in TANGLED still include each other where the flat folders left
them (a node reporting to a concrete model object or parent node of the area
above it). They are tolerated, and listed, until they are taken apart; any
other pair fails, and so does a listed pair that no longer includes each other
(take it off the list), so the list can only shrink.

  check-layering.py [--engine <folder>] [--quiet] [--compile-commands <compile_commands.json>]
  check-layering.py --isa <compile_commands.json> [--engine <folder>]
  check-layering.py --self-test

--compile-commands adds the include folders of the engine's compile commands
(the other libraries') to the engine's own two.

--isa checks the other promise of the layout: every object file of the
engine's audio-thread code in the AVX2 engine program was compiled with the
AVX2 level's flags (and the SSE4.1 program's with its own).
"""

import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

ENGINE = "tamso/engine/slave"
# The engine core: no area may be included from here.
CORE = {"engine"}
# Pairs of areas that still include each other (see above); each is taken
# apart by moving what both need down, or by reaching the other side through
# the engine-object base of the core.
TANGLED = set()
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
# Where an area's files lie below the engine folder (sources, then headers).
AREA_BASES = (("src/main/cpp", ""), ("src/main/model-cpp", ""),
              ("src/main/include", "tmo"), ("src/main/model-include", "tmo"))


def area_folders(engine):
    """Area name -> the folders (sources and headers) that hold it."""
    areas = {}
    for base, under in AREA_BASES:
        root = os.path.join(engine, base, under)
        if not os.path.isdir(root):
            continue
        for name in sorted(os.listdir(root)):
            if os.path.isdir(os.path.join(root, name)):
                areas.setdefault(name, []).append(os.path.join(root, name))
    return areas


# The include folders the build gives every engine file, below the engine
# folder; check_layers adds the other libraries' folders from the compile
# commands when it has them.
INCLUDE_FOLDERS = ("src/main/include", "src/main/model-include")


def area_of(engine, target, areas):
    """The area whose folder holds the path target, or None."""
    for base, under in AREA_BASES:
        root = os.path.normpath(os.path.join(engine, base, under)) + os.sep
        if target.startswith(root):
            name = target[len(root):].split(os.sep)[0]
            if name in areas and target != root + name:
                return name
    return None


def included_area(engine, path, include, areas, folders=()):
    """The area an include of the file at path reaches, or None.

    The compiler looks for a quoted include relative to the including file,
    then in each include folder the build gives it; the include reaches an
    area when any of these lands in the area's folder: "tmo/track/X.h"
    through src/main/model-include, "../document/X.h" from a header of another
    area, "../../model-include/tmo/track/X.h" from a source, and
    "../model-include/tmo/track/X.h" through src/main/include alike. Generated
    schema headers (tmo/<module>/...) land in no area folder."""
    file_folder = os.path.dirname(path)
    own = area_of(engine, os.path.normpath(path), areas)
    bases = [file_folder] + [os.path.join(engine, f) for f in INCLUDE_FOLDERS] + list(folders)
    for base in bases:
        name = area_of(engine, os.path.normpath(os.path.join(base, include)), areas)
        if name is not None and name != own:
            return name
    return None


def build_include_folders(commands_path, engine):
    """The include folders of the engine's compile commands, outside the
    engine's own (none without the file)."""
    if not commands_path or not os.path.exists(commands_path):
        return []
    with open(commands_path) as f:
        commands = json.load(f)
    src_root = os.path.join(engine, "src", "main") + os.sep
    folders = []
    for entry in commands:
        if src_root not in os.path.normpath(os.path.join(entry.get("directory", ""), entry["file"])):
            continue
        args = entry.get("arguments") or shlex.split(entry["command"])
        for i, arg in enumerate(args):
            for flag in ("-I", "-iquote", "-isystem"):
                if arg == flag and i + 1 < len(args):
                    folder = args[i + 1]
                elif arg.startswith(flag) and len(arg) > len(flag):
                    folder = arg[len(flag):]
                else:
                    continue
                folder = os.path.normpath(os.path.join(entry.get("directory", ""), folder))
                if folder not in folders:
                    folders.append(folder)
    return folders


def area_includes(engine, include_folders=()):
    """Area -> {included area -> [(file, line number)]}."""
    areas = area_folders(engine)
    edges = {a: {} for a in areas}
    for area, folders in areas.items():
        for folder in folders:
            for dirpath, _, files in os.walk(folder):
                for f in sorted(files):
                    if not f.endswith((".cpp", ".h", ".hpp", ".inl")):
                        continue
                    path = os.path.join(dirpath, f)
                    with open(path, encoding="utf-8", errors="replace") as text:
                        for n, line in enumerate(text, 1):
                            m = INCLUDE.match(line)
                            other = m and included_area(engine, path, m.group(1), areas, include_folders)
                            if other and other != area:
                                edges[area].setdefault(other, []).append((path, n))
    return edges


def layering_faults(edges, tangled=TANGLED):
    """(faults, tolerated pairs)."""
    faults = []
    tolerated = []
    for area in sorted(edges):
        if area in CORE:
            for other, where in sorted(edges[area].items()):
                f, n = where[0]
                faults.append(f"the engine core '{area}' includes the area '{other}' ({f}:{n})")
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, {}):
                fa, na = edges[a][b][0]
                fb, nb = edges[b][a][0]
                text = f"'{a}' and '{b}' include each other ({fa}:{na}, {fb}:{nb})"
                (tolerated if (a, b) in tangled else faults).append(text)
    for a, b in sorted(tangled):
        if not (b in edges.get(a, {}) and a in edges.get(b, {})):
            faults.append(f"'{a}' and '{b}' no longer include each other: take the pair off TANGLED")
    return faults, tolerated


def check_layers(engine, quiet, commands_path=None):
    edges = area_includes(engine, build_include_folders(commands_path, engine))
    if not quiet:
        for area in sorted(edges):
            used = ", ".join(f"{b} ({len(w)})" for b, w in sorted(edges[area].items()))
            print(f"{area}: {used or '-'}")
    faults, tolerated = layering_faults(edges)
    if not quiet:
        for text in tolerated:
            print("still tangled: " + text)
    for fault in faults:
        print("layering: " + fault, file=sys.stderr)
    return 1 if faults else 0


# Flags that make an object file of the AVX2 (SSE4.1) level.
ISA_FLAGS = {"AVX2": ["-mavx2", "-mfma"], "SSE41": ["-msse4.1"]}


def check_isa(commands_path, engine, quiet):
    """Every object file of the engine's hand-written sources (model and node
    code, the core's sequencers and buffers) has one compile command per
    level, with that level's flags; and the AVX2 engine program links no
    library of the SSE4.1 level (whose objects the linker could take in place
    of the AVX2 ones)."""
    with open(commands_path) as f:
        commands = json.load(f)
    src_root = os.path.join(engine, "src", "main") + os.sep
    per_source = {}
    for entry in commands:
        source = os.path.normpath(os.path.join(entry.get("directory", ""), entry["file"]))
        args = entry.get("arguments") or shlex.split(entry["command"])
        out = entry.get("output") or next((args[i + 1] for i, a in enumerate(args[:-1]) if a == "-o"), "")
        per_source.setdefault(source, []).append((out, args))
    faults = []
    checked = 0
    for source, objects in sorted(per_source.items()):
        if src_root not in source:
            continue
        levels = {}
        for out, args in objects:
            m = re.search(r"engine-slave-(sse41|avx2)\.dir", out)
            if m:
                levels[m.group(1).upper()] = args
        for isa in ("SSE41", "AVX2"):
            args = levels.get(isa)
            if args is None:
                faults.append(f"{source}: no object file for the {isa} engine program")
                continue
            missing = [flag for flag in ISA_FLAGS[isa] if flag not in args]
            if missing:
                faults.append(f"{source}: its {isa} object file is compiled without {' '.join(missing)}")
            checked += 1
    if checked == 0:
        faults.append(f"{commands_path}: no compile command of the engine's audio-thread code")
    # The program's link step, from the build file next to the compile commands.
    ninja = os.path.join(os.path.dirname(commands_path), "build.ninja")
    linked = None
    if os.path.exists(ninja):
        with open(ninja) as f:
            for line in f:
                if line.startswith("build ") and re.match(r"build \S*/QuontaAudioEngine-X64-AVX2:", line):
                    linked = re.findall(r"\S+\.a\b", line)
                    break
    if linked is None:
        faults.append(f"{ninja}: no link step of QuontaAudioEngine-X64-AVX2")
    else:
        for lib in linked:
            if re.search(r"-sse41\.a$", lib):
                faults.append(f"QuontaAudioEngine-X64-AVX2 links {lib}, a library of the SSE4.1 level")
        for want in ("engine-slave-avx2", "engine-core-avx2"):
            if not any(os.path.basename(lib) == f"lib{want}.a" for lib in linked):
                faults.append(f"QuontaAudioEngine-X64-AVX2 does not link {want}")
    for fault in faults:
        print("instruction-set level: " + fault, file=sys.stderr)
    if not faults and not quiet:
        print(f"instruction-set level: {checked} object files of the engine's own code, each at its "
              f"program's level; the AVX2 program links {len(linked)} libraries, none of the SSE4.1 level")
    return 1 if faults else 0


def self_test():
    """The check on a small tree of its own: clean, then with an upward
    include added, then with the core including an area, each written
    naming its area, relative to the file and through an include folder."""
    script = os.path.abspath(__file__)

    def run(root):
        return subprocess.run([sys.executable, script, "--engine", root, "--quiet", "--untangled",
                               "--compile-commands", f"{root}/build/compile_commands.json"],
                              capture_output=True, text=True)

    def write(path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    reported = []
    with tempfile.TemporaryDirectory() as root:
        write(f"{root}/src/main/include/tmo/engine/NodeManager.h", '#include "tmo/core/TrackBase.h"\n')
        write(f"{root}/src/main/model-include/tmo/component/Component.h",
              '#include "tmo/engine/NodeManager.h"\n')
        write(f"{root}/src/main/model-include/tmo/track/Track.h", '#include "tmo/component/Component.h"\n')
        write(f"{root}/src/main/model-cpp/track/Track.cpp", '#include "tmo/track/Track.h"\n')
        write(f"{root}/src/main/model-include/tmo/document/DocumentNode.h", "")
        write(f"{root}/src/main/model-include/tmo/midi/Arpeggiator.h", "")
        # The build gives the engine's files a library's include folder too.
        write(f"{root}/build/compile_commands.json", json.dumps([
            {"directory": f"{root}/build", "file": f"{root}/src/main/cpp/engine/NodeManager.cpp",
             "command": f"c++ -I{root}/src/main/include -I {root}/lib/include -c NodeManager.cpp"}]))
        clean = run(root)
        if clean.returncode != 0:
            print("self-test: a layered tree fails:\n" + clean.stderr, file=sys.stderr)
            return 1
        both = "'component' and 'track' include each other"
        core_fault = "the engine core 'engine' includes the area '{}'"
        # Each row: the files it adds (path below the tree, include), then what
        # the check must say (None: it must pass). Every fault is written
        # with the include naming its area and as a relative path, from the
        # file or through an include folder.
        rows = [
            ("an upward include", [("src/main/model-cpp/component/Component.cpp", "tmo/track/Track.h")], both),
            ("an upward include, relative from a source",
             [("src/main/model-cpp/component/Component.cpp", "../../model-include/tmo/track/Track.h")], both),
            ("an upward include, relative from a header",
             [("src/main/model-include/tmo/component/Port.h", "../track/Track.h")], both),
            ("a pair, one side relative",
             [("src/main/model-include/tmo/midi/Arpeggiator.h", "tmo/track/Track.h"),
              ("src/main/model-include/tmo/track/Track.h", "../midi/Arpeggiator.h")],
             "'midi' and 'track' include each other"),
            ("the core including an area", [("src/main/cpp/engine/NodeManager.cpp", "tmo/track/Track.h")],
             core_fault.format("track")),
            ("the core including an area, relative",
             [("src/main/include/tmo/engine/NodeManager.h", "../document/DocumentNode.h")],
             core_fault.format("document")),
            ("the core including an area through an include folder",
             [("src/main/cpp/engine/NodeManager.cpp", "../model-include/tmo/track/Track.h")],
             core_fault.format("track")),
            ("an upward include through an include folder, from a header",
             [("src/main/model-include/tmo/component/Port.h", "../model-include/tmo/track/Track.h")], both),
            ("the core including an area through a library's include folder",
             [("src/main/cpp/engine/NodeManager.cpp", "../../src/main/model-include/tmo/document/DocumentNode.h")],
             core_fault.format("document")),
            ("a relative include inside its own area",
             [("src/main/model-cpp/track/Track.cpp", "../../model-include/tmo/track/Track.h"),
              ("src/main/model-include/tmo/track/TrackNode.h", "./Track.h")], None),
            ("a relative include outside every area",
             [("src/main/model-include/tmo/component/Port.h", "../../../../../../base-cpp/core/String.h")], None),
        ]
        saved = {}
        failed = []
        for name, files, expected in rows:
            for rel, include in files:
                path = os.path.join(root, rel)
                if os.path.exists(path):
                    with open(path) as f:
                        saved[path] = f.read()
                write(path, f'#include "{include}"\n')
            result = run(root)
            if expected is None and result.returncode != 0:
                failed.append(f"{name} fails:\n{result.stderr}")
            elif expected is not None and (result.returncode == 0 or expected not in result.stderr):
                failed.append(f"{name} passes:\n{result.stderr}")
            else:
                reported.append((name, result.stderr.strip().replace(root, "<tree>")))
            for rel, _ in files:
                path = os.path.join(root, rel)
                if path in saved:
                    write(path, saved.pop(path))
                else:
                    os.remove(path)
        if failed:
            print("self-test: " + "\nself-test: ".join(failed), file=sys.stderr)
            return 1
        # The levels: a node compiled for the AVX2 program without its flags.
        source = f"{root}/src/main/model-cpp/track/Track.cpp"

        def commands(avx2_flags):
            entries = [{"directory": root, "file": source, "output": f"CMakeFiles/engine-slave-{level}.dir/Track.cpp.o",
                        "arguments": ["c++", *flags, "-c", source]}
                       for level, flags in (("sse41", ["-msse4.1"]), ("avx2", avx2_flags))]
            write(f"{root}/build/compile_commands.json", json.dumps(entries))
            write(f"{root}/build/build.ninja", "build engine/QuontaAudioEngine-X64-AVX2: LINK main.o | "
                  "engine/libengine-slave-avx2.a core/libengine-core-avx2.a\n")
            return subprocess.run([sys.executable, script, "--engine", root, "--quiet",
                                   "--isa", f"{root}/build/compile_commands.json"], capture_output=True, text=True)

        if commands(["-mavx2", "-mfma"]).returncode != 0:
            print("self-test: a node compiled at both levels fails", file=sys.stderr)
            return 1
        baseline = commands(["-msse4.1"])
        if baseline.returncode == 0 or "compiled without -mavx2 -mfma" not in baseline.stderr:
            print("self-test: a node below the AVX2 level passes:\n" + baseline.stderr, file=sys.stderr)
            return 1
    print("self-test: a layered tree passes; so do relative includes inside an area or outside every area;")
    print("upward includes and includes from the core fail in every form, and so does a node of the AVX2")
    print("program compiled without its flags:")
    for name, text in reported:
        print(f"  {name}: {text or 'passes'}")
    print("  " + baseline.stderr.strip().replace(root, "<tree>"))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--engine", default=os.path.join(here, ENGINE))
    parser.add_argument("--isa", metavar="COMPILE_COMMANDS")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--quiet", action="store_true")
    # The build's compile commands: their include folders count as well.
    parser.add_argument("--compile-commands", metavar="COMPILE_COMMANDS")
    # A tree of its own (the self-test) has no tangled pairs to tolerate.
    parser.add_argument("--untangled", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.untangled:
        TANGLED.clear()
    if args.self_test:
        return self_test()
    if args.isa:
        return check_isa(args.isa, os.path.abspath(args.engine), args.quiet)
    return check_layers(os.path.abspath(args.engine), args.quiet, args.compile_commands)


if __name__ == "__main__":
    sys.exit(main())
