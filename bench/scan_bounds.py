#!/usr/bin/env python3
"""The scan's memory on homes built to make it grow: each home is scanned
by `velorin --scan-json` as a child process, and its peak memory (the
child's own ru_maxrss), the size of its report and its time are printed.

The homes, each under ~/code with the default settings and Velorin's code on:
- skills: one project whose .claude/skills holds 300,000 empty folders;
- projects: 15,625 project folders three levels deep with 200-byte names,
  each holding an empty AGENTS.md;
- settings: 8 projects, each with a 2 MiB .claude/settings.json holding one
  array of a million zeros.

The real home is never read: HOME, the XDG folders, SHELL and PATH point
into a temporary folder. `--workers N` starts the program with a library
that makes it see N cores, so the settings home shows the parses' common
bound on a machine with more cores than this one."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import scan_bench
from scan_bench import write


def skills_home(home, count):
    skills = os.path.join(home, "code/p/.claude/skills")
    os.makedirs(skills)
    for n in range(count):
        os.mkdir(os.path.join(skills, f"s{n:07d}"))


def projects_home(home, per_level):
    for a in range(per_level):
        for b in range(per_level):
            for c in range(per_level):
                names = [f"{x:02d}".ljust(200, "p") for x in (a, b, c)]
                write(os.path.join(home, "code", *names, "AGENTS.md"), "")


def settings_home(home, projects, values):
    text = '{"x": [' + ",".join(["0"] * values) + "]}"
    for n in range(projects):
        write(os.path.join(home, f"code/p{n}/.claude/settings.json"), text)


HOMES = {
    "skills": lambda home: skills_home(home, 300_000),
    "projects": lambda home: projects_home(home, 25),
    "settings": lambda home: settings_home(home, 8, 1_000_000),
}


def child_env(root, home, identifier, preload):
    """The scan benchmark's environment, its login shell, and the library
    that changes the cores the program sees, when one is given."""
    env = scan_bench.child_env(root, home, identifier)
    write(env["SHELL"], '#!/bin/sh\nexport PATH=/usr/local/bin:/usr/bin:/bin\nexec /bin/sh -c "$4"\n')
    os.chmod(env["SHELL"], 0o755)
    if preload:
        env["LD_PRELOAD"] = preload
    return env


def cores_library(root, workers):
    """A library that makes the program see `workers` cores."""
    source = os.path.join(root, "cores.c")
    library = os.path.join(root, "cores.so")
    write(source, f"int get_nprocs(void) {{ return {workers}; }}\n"
                  f"int get_nprocs_conf(void) {{ return {workers}; }}\n")
    subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source], check=True)
    return library


def measured(argv, env, out_path):
    start = time.perf_counter()
    with open(out_path, "wb") as out:
        child = subprocess.Popen(argv, env=env, stdout=out, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    err = child.stderr.read().decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed: {err}")
    return usage.ru_maxrss / 1024, os.path.getsize(out_path) / (1 << 20), elapsed


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velorin", required=True, help="the velorin program")
    parser.add_argument("--identifier", default="dev.velorin.app",
                        help="the build's identifier (where it reads its settings)")
    parser.add_argument("--home", choices=sorted(HOMES), action="append",
                        help="the homes to scan (all by default)")
    parser.add_argument("--workers", type=int, help="the cores the program sees")
    args = parser.parse_args()

    print(f"{'home':10} {'peak MiB':>9} {'report MiB':>11} {'seconds':>8}")
    for name in args.home or sorted(HOMES):
        root = tempfile.mkdtemp(prefix=f"velorin-scan-bounds-{name}-")
        try:
            home = os.path.join(root, "home")
            HOMES[name](home)
            preload = cores_library(root, args.workers) if args.workers else None
            env = child_env(root, home, args.identifier, preload)
            peak, report, elapsed = measured([args.velorin, "--scan-json"], env,
                                             os.path.join(root, "report.json"))
            print(f"{name:10} {peak:9.1f} {report:11.2f} {elapsed:8.2f}", flush=True)
        finally:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
