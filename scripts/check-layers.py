#!/usr/bin/env python3
# check-layers.py [BUILD_DIR]: fails, naming the line, when a source of
# platform/ includes a header it may not: an operating system's header in the
# PC model or the emulated PC's services, or a header of a layer above its
# own (the layers, lowest first, are in LAYERS). Given the build folder, it also fails when the objects
# built from platform/ call each other in a circle, naming the calls.
import collections
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PLATFORM = ROOT / "platform"

# Each folder, with the quoted headers its sources may include (a prefix
# ending in / stands for a whole folder). Every folder uses only what is
# listed before it, so the includes run one way: programs -> platform.h ->
# backend -> emulated/ (the emulated PC's services) -> pc/.
BASE = ["platform.h", "pc/"]
EMULATED = BASE + ["emulated/"]
HOSTED = EMULATED + ["hosted/clock.h", "hosted/paths.h"]
LAYERS = {
    "pc": BASE,
    "emulated": EMULATED,
    "hosted": ["hosted/paths.h"],  # clock.h and paths.h, below everything hosted
    "hosted/display": HOSTED + ["hosted/display/"],
    "hosted/machine": HOSTED + ["hosted/display/", "hosted/machine/"],
    "hosted/pcrun": HOSTED + ["hosted/display/", "hosted/machine/", "hosted/pcrun/"],
    "hosted/program": HOSTED + ["hosted/display/", "hosted/machine/", "hosted/pcrun/outputs.h"],
    "hosted/inprocess": HOSTED + ["hosted/display/", "hosted/machine/", "hosted/inprocess/"],
    "dos": ["platform.h", "realmode.h"],
    "web": EMULATED + ["web/"],
    # The page's picture converter: png2ilbm's rules (tools/), no PC at all.
    "web/picture": ["convert.h", "ilbm.h"],
}

# The PC model and the emulated PC's services are plain C++: the headers of
# the C and C++ standards only (no POSIX, no Linux, no signals), so that
# they build for a browser too.
PLAIN = {"pc", "emulated"}
ISO_C = {
    "assert.h", "ctype.h", "errno.h", "float.h", "inttypes.h", "limits.h", "math.h",
    "stdarg.h", "stdbool.h", "stddef.h", "stdint.h", "stdio.h", "stdlib.h", "string.h",
}
CXX_HEADER = re.compile(r"^[a-z_]+$")  # <atomic>, <string>, <vector>, ...

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems():
    for path in sorted(PLATFORM.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        relative = path.relative_to(PLATFORM)
        folder = str(relative.parent)
        if folder == ".":
            allowed = []  # platform.h includes nothing of ours
        elif folder in LAYERS:
            allowed = LAYERS[folder]
        else:
            yield f"platform/{relative}: folder {folder} is in no layer (scripts/check-layers.py)"
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            where = f"platform/{relative}:{number}"
            if kind == '"':
                if not any(name == a or (a.endswith("/") and name.startswith(a)) for a in allowed):
                    yield f"{where}: {folder}/ may not include \"{name}\""
            elif folder in PLAIN and name not in ISO_C and not CXX_HEADER.match(name):
                yield f"{where}: {folder}/ includes <{name}>, which is no standard C or C++ header"


def symbols(obj, *flags):
    out = subprocess.run(["nm", "-C", *flags, str(obj)], capture_output=True, text=True,
                         check=True).stdout
    return out.splitlines()


def circles(build):
    """Circles among the objects of platform/ (one object per source that still exists)."""
    objects = {}
    for obj in (build / "platform").rglob("*.o"):
        owner, _, source = str(obj.relative_to(build / "platform")).partition(".dir/")
        folder = pathlib.Path(owner).parent.parent  # <folder>/CMakeFiles/<target>
        path = PLATFORM / folder / source[: -len(".o")]
        if path.exists() and "dos" not in path.relative_to(PLATFORM).parts[:1]:
            objects[obj] = str(path.relative_to(ROOT))
    defined = collections.defaultdict(set)
    for obj in objects:
        for line in symbols(obj, "--defined-only", "-g"):
            address, kind, name = (line.split(" ", 2) + ["", ""])[:3]
            if kind not in "VWvw":  # inline and template code belongs to no one file
                defined[name].add(obj)
    calls = {obj: collections.defaultdict(set) for obj in objects}
    for obj in objects:
        for line in symbols(obj, "-u"):
            name = line.strip()[2:].strip()
            for other in defined.get(name, ()):
                if other != obj and objects[other] != objects[obj]:
                    calls[obj][other].add(name)
    # Tarjan's strongly connected components: each of more than one object is a circle.
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on_stack.add(v)
        for w in calls[v]:
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len({objects[o] for o in component}) > 1:
                found.append(component)

    for v in objects:
        if v not in index:
            visit(v)
    for component in found:
        names = sorted({objects[o] for o in component})
        lines = [f"these sources call each other in a circle: {', '.join(names)}"]
        for a in component:
            for b, used in calls[a].items():
                if b in component:
                    lines.append(f"  {objects[a]} -> {objects[b]}: {sorted(used)[0]}")
        yield "\n".join(lines)


def main():
    found = list(problems())
    if len(sys.argv) > 1:
        found += list(circles(pathlib.Path(sys.argv[1]).resolve()))
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
