#!/usr/bin/env python3
# check-layers.py: fails, naming the line, when a source of platform/ includes
# a header it may not: an operating system's header in the PC model, or a
# header of a layer above its own. The layers, lowest first, are in LAYERS.
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PLATFORM = ROOT / "platform"

# Each folder, with the quoted headers its sources may include (a prefix
# ending in / stands for a whole folder). Every folder uses only what is
# listed before it, so the includes run one way: programs -> platform.h ->
# backend -> pc/.
BASE = ["platform.h", "pc/"]
HOSTED = BASE + ["hosted/clock.h", "hosted/paths.h"]
LAYERS = {
    "pc": BASE,
    "hosted": ["hosted/paths.h"],  # clock.h and paths.h, below everything hosted
    "hosted/display": HOSTED + ["hosted/display/"],
    "hosted/machine": HOSTED + ["hosted/display/", "hosted/machine/"],
    "hosted/pcrun": HOSTED + ["hosted/display/", "hosted/machine/", "hosted/pcrun/"],
    "hosted/program": HOSTED + ["hosted/display/", "hosted/machine/", "hosted/pcrun/outputs.h"],
    "hosted/inprocess": HOSTED + ["hosted/display/", "hosted/machine/", "hosted/inprocess/"],
    "dos": ["platform.h", "realmode.h"],
    "web": BASE + ["web/"],
}

# The PC model is plain C++: the headers of the C and C++ standards only
# (no POSIX, no Linux, no signals), so that it builds for a browser too.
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
            elif folder == "pc" and name not in ISO_C and not CXX_HEADER.match(name):
                yield f"{where}: the PC model includes <{name}>, which is no standard C or C++ header"


def main():
    found = list(problems())
    for problem in found:
        print(problem)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
