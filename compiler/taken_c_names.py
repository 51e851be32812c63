#!/usr/bin/env python3
"""Writes the table of C names a program's name may not take (taken_c_names.h declares it).

Generated C puts a program's variables under their own names beside what its headers declare
and define, and is linked with the runtime's objects and the system's libraries. A global of a
name another piece of the program refers to takes that reference: the runtime's call of `stat`
or `log` then jumps into the global's storage. The names come from the system itself:
  - every macro the headers define and every predefined one (the C compiler's -E -dM);
  - every name the headers declare at file scope: each identifier of the preprocessed text is
    probed with `sizeof (name)` in one compile, and those the compiler does not call undeclared
    are taken (functions, variables, types and enumeration constants);
  - every global symbol the runtime's objects define (nm), with the module whose generated
    object defines it (its `<module>_setup_tables`), so that a module's own names stay free to
    it, and every symbol they refer to without defining it (what they call of the C library),
    taken at file scope only, as the two below are;
  - what the link of a program brings besides: the linker links a probe as programs are linked
    (every library a program may link named, and kept though unused) and lists the files it
    reads. The start files and static archives among them go into programs: all their global
    symbols are taken. Of the shared libraries' dynamic symbols, a second probe defines each as
    generated C defines a global and stores into it, and those the linker puts among its dynamic
    symbols (exported, or bound to the library's own object) are taken: there the libraries'
    references and definitions of the name meet the program's global.
Usage: taken_c_names.py OUT CC CXX RUNTIME_INCLUDE_DIR NM LINK_ARGUMENT... -- OBJECT...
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


def global_symbols(nm, path, *options):
    """The names of nm's lines for the file (an archive's members' lines included)."""
    names = []
    for line in run([nm] + list(options) + [path]).stdout.splitlines():
        fields = line.split()
        name = fields[-1].split("@")[0] if len(fields) >= 2 else ""
        if IDENTIFIER.fullmatch(name) and not name.startswith("_Z"):
            names.append(name)
    return names


def object_names(nm, objects):
    """The names the runtime's objects define, each with its module, and the names they refer to
    without defining them."""
    defined = {}
    for path in objects:
        symbols = global_symbols(nm, path, "-g", "--defined-only")
        module = next((s[: -len(SETUP_SUFFIX)] for s in symbols if s.endswith(SETUP_SUFFIX)), "")
        for symbol in symbols:
            defined.setdefault(symbol, module)
    referred = set()
    for path in objects:
        referred.update(s for s in global_symbols(nm, path, "-u") if not kept_by_c(s))
    return defined, referred - set(defined)


def link_probe(cc, cxx, link_args, folder, name, globals_):
    """Links a program that defines each name as generated C defines a global, and stores into
    it; gives the executable's path and the files the linker read, in its order, but the probe's."""
    source = os.path.join(folder, name + ".c")
    with open(source, "w") as f:
        f.write("".join("long int %s;\n" % g for g in globals_) + "void norv_probe_stores(void)\n{\n" +
                "".join("    %s = 1;\n" % g for g in globals_) + "}\nint main(void) { return 0; }\n")
    run([cc, "-std=gnu17", "-fcommon", "-w", "-c", source, "-o", source + ".o"])
    exe = os.path.join(folder, name)
    trace = run([cxx, source + ".o", "-Wl,--no-as-needed", "-Wl,--trace"] + link_args + ["-o", exe]).stdout
    files = []
    for line in trace.splitlines():
        path = re.sub(r"\(.*\)$", "", line.strip())
        if path and path not in files and os.path.isfile(path) and path != source + ".o":
            files.append(path)
    return exe, files


def link_names(cc, cxx, nm, link_args, taken):
    """The names the link of a program binds to the program's globals, beyond those taken."""
    found = set()
    candidates = set()
    with tempfile.TemporaryDirectory() as folder:
        _, files = link_probe(cc, cxx, link_args, folder, "probe", [])
        for path in files:
            with open(path, "rb") as f:
                head = f.read(18)
            if head.startswith(b"!<arch>") or (head.startswith(b"\x7fELF") and head[16] == 1):
                found.update(global_symbols(nm, path, "-g"))
            elif head.startswith(b"\x7fELF") and head[16] == 3:
                candidates.update(global_symbols(nm, path, "-D"))
        if "_start" not in found:
            sys.exit("taken_c_names.py: the linker's trace named no start file: %s" % files)
        candidates = sorted(n for n in candidates - found - set(taken) - {"main"} if not kept_by_c(n))
        exe, _ = link_probe(cc, cxx, link_args, folder, "exports", candidates)
        found.update(set(global_symbols(nm, exe, "-D", "--defined-only")) & set(candidates))
    return {name for name in found if not kept_by_c(name)}


def kept_by_c(name):
    # The compiler refuses what C keeps for itself (`__x`, `_X`) by its spelling.
    return name.startswith("__") or re.match(r"_[A-Z]", name) is not None


def main():
    if "--" not in sys.argv[6:]:
        sys.exit(__doc__)
    out, cc, cxx, include_dir, nm = sys.argv[1:6]
    split = sys.argv.index("--", 6)
    link_args, object_files = sys.argv[6:split], sys.argv[split + 1:]
    taken = {name: ("", False) for name in header_names(cc, include_dir)}
    defined, referred = object_names(nm, object_files)
    if not any(name.endswith(SETUP_SUFFIX) for name in defined):
        sys.exit("taken_c_names.py: nm found no module's %s among the runtime's objects" % SETUP_SUFFIX)
    for name, module in defined.items():
        if taken.get(name, (module, False))[0] == module:
            taken[name] = (module, False)
    # A name the link binds to the program's global of that name is taken at file scope only: a
    # variable inside a function is the function's own.
    for name in referred | link_names(cc, cxx, nm, link_args, taken):
        taken.setdefault(name, ("", True))
    rows = "".join('    {"%s", "%s", %s},\n' % (name, taken[name][0], "true" if taken[name][1] else "false")
                   for name in sorted(taken))
    text = ("// Written at build time by taken_c_names.py from the C compiler, the linker and the runtime's objects.\n"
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
