#!/usr/bin/env python3
"""The scan's memory on homes built to make it grow: each home is scanned
by `velorin --scan-json` as a child process, and its peak memory (the
child's own ru_maxrss), the size of its report and its time are printed.

The homes, each under ~/code with the default settings and Velorin's code on:
- skills: one project whose .claude/skills holds 300,000 empty folders;
- projects: 15,625 project folders three levels deep with 200-byte names,
  each holding an empty AGENTS.md;
- settings: 8 projects, each with a 2 MiB .claude/settings.json holding one
  array of a million zeros;
- hashed: one project whose skill holds 64 sparse files of 256 MiB beside
  its SKILL.md (16 GiB to read, nothing on disk);
- retired: ~/.gemini holding 300,000 empty files rulesN.md;
- discovery: a project root of 300,000 empty folders beside one project;
- discovery-deep: a project root of 64 x 64 x 64 empty folders three levels
  deep beside one project;
- deep-skill: one project whose skill holds a chain of 1,900 nested folders;
- discovery-wide: a project root of 50,000 empty folders and one project
  `p`, last by name;
- skill-links: one project whose .claude/skills holds 16 links to one skill
  whose SKILL.md is 16 MiB of line feeds;
- instruction-links: two projects whose 7 instruction files are links to
  one file of 16 MiB of line feeds.

The real home is never read: HOME, the XDG folders, SHELL and PATH point
into a temporary folder. `--workers N` starts the program with a library
that makes it see N cores, so the settings home shows the parses' common
bound on a machine with more cores than this one."""

import argparse
import json
import os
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


def sparse_file(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)


def hashed_home(home, count):
    skill = os.path.join(home, "code/p/.claude/skills/s")
    write(os.path.join(skill, "SKILL.md"), "---\ndescription: d\n---\n")
    for n in range(count):
        sparse_file(os.path.join(skill, f"big{n:03d}"), 256 << 20)


def retired_home(home, count):
    gemini = os.path.join(home, ".gemini")
    os.makedirs(gemini)
    for n in range(count):
        open(os.path.join(gemini, f"rules{n}.md"), "w").close()
    os.makedirs(os.path.join(home, "code"))


def discovery_home(home, count):
    code = os.path.join(home, "code")
    write(os.path.join(code, "p/AGENTS.md"), "")
    for n in range(count):
        os.mkdir(os.path.join(code, f"f{n:07d}"))


def discovery_deep_home(home, per_level):
    code = os.path.join(home, "code")
    write(os.path.join(code, "p/AGENTS.md"), "")
    for a in range(per_level):
        for b in range(per_level):
            for c in range(per_level):
                os.makedirs(os.path.join(code, f"a{a}", f"b{b}", f"c{c}"))


def deep_skill_home(home, levels):
    skill = os.path.join(home, "code/p/.claude/skills/s")
    write(os.path.join(skill, "SKILL.md"), "---\ndescription: d\n---\n")
    # One folder at a time from the last one's descriptor: the path grows
    # past what a single call may name.
    fd = os.open(skill, os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(levels):
        os.mkdir("d", dir_fd=fd)
        child = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = child
    os.close(fd)


def line_feeds(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        block = b"\n" * (1 << 20)
        for _ in range(size >> 20):
            f.write(block)


def skill_links_home(home, links):
    skill = os.path.join(home, "skill")
    line_feeds(os.path.join(skill, "SKILL.md"), 16 << 20)
    skills = os.path.join(home, "code/p/.claude/skills")
    os.makedirs(skills)
    for n in range(links):
        os.symlink(skill, os.path.join(skills, f"s{n:02d}"))


INSTRUCTION_FILES = ["AGENTS.md", "AGENTS.override.md", "CLAUDE.md", ".claude/CLAUDE.md",
                     "CLAUDE.local.md", ".omp/AGENTS.md", ".omp/RULES.md"]


def instruction_links_home(home, projects):
    text = os.path.join(home, "instructions.md")
    line_feeds(text, 16 << 20)
    for n in range(projects):
        for name in INSTRUCTION_FILES:
            path = os.path.join(home, f"code/p{n}", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(text, path)


HOMES = {
    "skills": lambda home: skills_home(home, 300_000),
    "projects": lambda home: projects_home(home, 25),
    "settings": lambda home: settings_home(home, 8, 1_000_000),
    "hashed": lambda home: hashed_home(home, 64),
    "retired": lambda home: retired_home(home, 300_000),
    "discovery": lambda home: discovery_home(home, 300_000),
    "discovery-deep": lambda home: discovery_deep_home(home, 64),
    "deep-skill": lambda home: deep_skill_home(home, 1_900),
    "discovery-wide": lambda home: discovery_home(home, 50_000),
    "skill-links": lambda home: skill_links_home(home, 16),
    "instruction-links": lambda home: instruction_links_home(home, 2),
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


def project_count(report_path):
    """How many projects the report shows."""
    with open(report_path, encoding="utf-8") as f:
        return len(json.load(f).get("projects", []))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velorin", required=True, action="append",
                        help="the velorin program; given more than once, each scans every "
                             "home in turn (an earlier build as the yardstick)")
    parser.add_argument("--identifier", default="dev.velorin.app",
                        help="the build's identifier (where it reads its settings)")
    parser.add_argument("--home", choices=sorted(HOMES), action="append",
                        help="the homes to scan (all by default)")
    parser.add_argument("--workers", type=int, help="the cores the program sees")
    args = parser.parse_args()

    programs = args.velorin
    label = len(programs) > 1
    print(f"{'home':17} {'program' if label else '':>8} {'peak MiB':>9} {'report MiB':>11} "
          f"{'seconds':>8} {'projects':>8}")
    for name in args.home or sorted(HOMES):
        root = tempfile.mkdtemp(prefix=f"velorin-scan-bounds-{name}-")
        try:
            home = os.path.join(root, "home")
            HOMES[name](home)
            preload = cores_library(root, args.workers) if args.workers else None
            env = child_env(root, home, args.identifier, preload)
            for index, program in enumerate(programs):
                report_path = os.path.join(root, "report.json")
                peak, report, elapsed = measured([program, "--scan-json"], env, report_path)
                which = str(index + 1) if label else ""
                print(f"{name:17} {which:>8} {peak:9.1f} {report:11.2f} {elapsed:8.2f} "
                      f"{project_count(report_path):>8}", flush=True)
        finally:
            # rm walks a chain of folders deeper than Python's own recursion.
            subprocess.run(["rm", "-rf", "--", root], check=False)


if __name__ == "__main__":
    main()
