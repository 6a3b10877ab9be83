#!/usr/bin/env python3
"""What the program loads at run time, and which package brings each part.

Reads the traces of runs of the program (QML_IMPORT_TRACE=1 on standard error, LD_DEBUG=files
into LD_DEBUG_OUTPUT files) and checks that every QML module and every shared object loaded after
start-up (plug-ins and what they pull in; the linked libraries are dpkg-shlibdeps' business) comes
from a package that each named list provides, itself or through the dependencies of its packages.

  runtime_deps.py --program PATH [--program PATH...] --provides NAME=LIST [--provides ...] TRACE...

LIST is a Depends field ("a, b (>= 1) | c") or a list separated by blanks. A TRACE is a file; a
name starting with "ld" is an LD_DEBUG output, anything else a QML import trace. Exit 1 on a module
that is not installed or a part no list provides.
"""
import argparse
import os
import re
import subprocess
import sys


def package_names(field):
    """Every package named in a Depends-like field (all alternatives), without versions."""
    names = set()
    for part in re.split(r"[,|\s]+", re.sub(r"\([^)]*\)|\[[^]]*\]", " ", field)):
        if part:
            names.add(part.split(":")[0])
    return names


def installed_graph():
    """Installed package -> the packages it depends on; virtual name -> its providers."""
    out = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Package}\t${db:Status-Abbrev}\t${Depends}, ${Pre-Depends}\t${Provides}\n"],
        capture_output=True, text=True, check=True).stdout
    deps, providers = {}, {}
    for line in out.splitlines():
        name, status, depends, provides = line.split("\t")
        if not status.startswith("ii"):
            continue
        deps[name] = package_names(depends)
        for virtual in package_names(provides):
            providers.setdefault(virtual, set()).add(name)
    return deps, providers


def closure(roots, deps, providers):
    seen, todo = set(), list(roots)
    while todo:
        name = todo.pop()
        for real in ({name} if name in deps else set()) | providers.get(name, set()):
            if real not in seen:
                seen.add(real)
                todo.extend(deps.get(real, ()))
    return seen


def read_qml_trace(path, modules, qmldirs, missing):
    with open(path, errors="replace") as f:
        for line in f:
            m = re.search(r'addLibraryImport: \S+ "([^"]+)"', line)
            if m:
                modules.add(m.group(1))
            m = re.search(r'(?:loaded|found at) "(/[^"]+/qmldir)"', line)
            if m:
                qmldirs.add(m.group(1))
            if "is not installed" in line or "plugin cannot be loaded" in line:
                missing.add(line.strip())


def read_ld_trace(path, programs, objects):
    """Shared objects initialised after control passed to one of the programs."""
    with open(path, errors="replace") as f:
        lines = f.readlines()
    started = False
    for line in lines:
        m = re.search(r"transferring control: (\S+)", line)
        if m:
            started = os.path.realpath(m.group(1)) in programs
            continue
        m = re.search(r"calling init: (\S+)", line)
        if started and m:
            objects.add(m.group(1))


def owners(paths):
    """File -> owning package, by dpkg -S (trying the path as given, resolved and /usr-merged)."""
    candidates = {}
    for p in paths:
        real = os.path.realpath(p)
        forms = [p, real]
        for form in (p, real):
            forms.append(form[4:] if form.startswith("/usr/") else "/usr" + form)
        candidates[p] = list(dict.fromkeys(forms))
    every = sorted({c for forms in candidates.values() for c in forms})
    found = {}
    if every:
        out = subprocess.run(["dpkg", "-S"] + every, capture_output=True, text=True).stdout
        for line in out.splitlines():
            pkgs, _, file = line.partition(": ")
            if "diversion" in pkgs:
                continue
            found[file.strip()] = pkgs.split(",")[0].split(":")[0].strip()
    return {p: next((found[c] for c in forms if c in found), None) for p, forms in candidates.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", action="append", default=[])
    parser.add_argument("--provides", action="append", default=[], metavar="NAME=LIST")
    parser.add_argument("traces", nargs="+")
    args = parser.parse_args()
    programs = {os.path.realpath(p) for p in args.program}

    modules, qmldirs, missing, objects = set(), set(), set(), set()
    for trace in args.traces:
        if os.path.basename(trace).startswith("ld"):
            read_ld_trace(trace, programs, objects)
        else:
            read_qml_trace(trace, modules, qmldirs, missing)
    if not modules or not objects:
        print(f"runtime_deps: the traces show {len(modules)} QML imports and {len(objects)} loaded objects;"
              " a run did not trace")
        return 1

    deps, providers = installed_graph()
    lists = {}
    for provided in args.provides:
        name, _, field = provided.partition("=")
        lists[name] = closure(package_names(field), deps, providers)

    owner = owners(sorted(qmldirs | objects))
    failed = False
    for line in sorted(missing):
        print(f"not installed: {line}")
        failed = True
    by_package = {}
    for path, pkg in sorted(owner.items()):
        if pkg is None:
            print(f"no package owns {path}")
            failed = True
            continue
        by_package.setdefault(pkg, []).append(path)
        for name, provided in lists.items():
            if pkg not in provided:
                print(f"{name} does not provide {pkg} ({path})")
                failed = True
    print(f"{len(modules)} QML modules imported ({len(qmldirs)} from the system), "
          f"{len(objects)} shared objects loaded after start-up, from {len(by_package)} packages:")
    for pkg in sorted(by_package):
        print(f"  {pkg}: {len(by_package[pkg])}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
