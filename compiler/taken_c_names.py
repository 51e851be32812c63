#!/usr/bin/env python3
"""Writes the table of C names a program's name may not take (taken_c_names.h declares it).

Generated C puts a program's variables under their own names beside what its headers declare
and define, and links with the runtime's objects. The names come from the system itself:
  - every macro the headers define and every predefined one (the C compiler's -E -dM);
  - every name the headers declare at file scope: each identifier of the preprocessed text is
    probed with `sizeof (name)` in one compile, and those the compiler does not call undeclared
    are taken (functions, variables, types and enumeration constants);
  - every global symbol the runtime's objects define (nm), with the module whose generated
    object defines it (its `<module>_setup_tables`), so that a module's own names stay free to
    it.
Usage: taken_c_names.py OUT CC RUNTIME_INCLUDE_DIR NM OBJECT...
"""
import os
import re
import subprocess
import sys
import tempfile

IDENTIFIER = re.compile(r"\b[A-Za-z_][A-Za-z0-9_]*\b")
SETUP_SUFFIX = "_setup_tables"


def run(args, stdin=None, check=True):
    env = dict(os.environ, LC_ALL="C")
    done = subprocess.run(args, input=stdin, capture_output=True, text=True, env=env)
    if check and done.returncode != 0:
        sys.exit("taken_c_names.py: %s failed:\n%s" % (" ".join(args), done.stderr))
    return done


def header_names(cc, include_dir):
    # The head of every generated C file: <string.h>, then norv.h.
    head = '#include <string.h>\n#include "norv.h"\n'
    flags = [cc, "-std=gnu17", "-I", include_dir, "-x", "c"]
    macros = set()
    for line in run(flags + ["-E", "-dM", "-"], stdin=head).stdout.splitlines():
        match = re.match(r"#define\s+([A-Za-z_][A-Za-z0-9_]*)", line)
        if match:
            macros.add(match.group(1))
    text = run(flags + ["-E", "-P", "-"], stdin=head).stdout
    text = re.sub(r'"(\\.|[^"\\])*"', " ", text)
    candidates = sorted(set(IDENTIFIER.findall(text)) - macros)
    probes = head + "".join("void norv_probe_%d(void) { (void) sizeof (%s); }\n" % (k, name)
                            for k, name in enumerate(candidates))
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "probe.c")
        with open(source, "w") as f:
            f.write(probes)
        report = run(flags + ["-fsyntax-only", "-fmax-errors=0", "-w", source], check=False).stderr
    first_probe_line = head.count("\n") + 1
    undeclared = set()
    for match in re.finditer(r"probe\.c:(\d+):\d+: error: '([A-Za-z0-9_]+)' undeclared", report):
        k = int(match.group(1)) - first_probe_line
        if 0 <= k < len(candidates) and candidates[k] == match.group(2):
            undeclared.add(match.group(2))
    if not undeclared:
        sys.exit("taken_c_names.py: the probe compile found no undeclared name:\n" + report[:2000])
    return macros | (set(candidates) - undeclared)


def object_names(nm, objects):
    taken = {}
    for path in objects:
        symbols = []
        for line in run([nm, "-g", "--defined-only", path]).stdout.splitlines():
            fields = line.split()
            if len(fields) >= 2 and IDENTIFIER.fullmatch(fields[-1]) and not fields[-1].startswith("_Z"):
                symbols.append(fields[-1])
        module = next((s[: -len(SETUP_SUFFIX)] for s in symbols if s.endswith(SETUP_SUFFIX)), "")
        for symbol in symbols:
            taken.setdefault(symbol, module)
    return taken


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    out, cc, include_dir, nm = sys.argv[1:5]
    taken = {name: "" for name in header_names(cc, include_dir)}
    objects = object_names(nm, sys.argv[5:])
    if not any(name.endswith(SETUP_SUFFIX) for name in objects):
        sys.exit("taken_c_names.py: nm found no module's %s among the runtime's objects" % SETUP_SUFFIX)
    for name, module in objects.items():
        if taken.get(name, module) == module:
            taken[name] = module
    rows = "".join('    {"%s", "%s"},\n' % (name, taken[name]) for name in sorted(taken))
    text = ("// Written at build time by taken_c_names.py from the C compiler and the runtime's objects.\n"
            '#include "taken_c_names.h"\n\nnamespace norvc {\nnamespace {\n\n'
            "constexpr TakenCName kTaken[] = {\n" + rows + "};\n\n}  // namespace\n\n"
            "std::span<const TakenCName> taken_c_names() { return kTaken; }\n\n}  // namespace norvc\n")
    old = open(out).read() if os.path.exists(out) else None
    if old != text:
        with open(out + ".tmp", "w") as f:
            f.write(text)
        os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()
