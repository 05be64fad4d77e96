#!/usr/bin/env python3
"""The whole scan against its floor on a large generated home.

Generates a home folder in a temporary folder (hundreds of git repositories
with instruction files, skills, settings and linked worktrees; heavy
dot-folders such as dependency trees under ~/.cache and ~/.npm; a big
~/.claude.json), then times `velorin --scan-json` on it against the floor (scan-floor: one
`find` over the same home, then the scan's own git commands for every
repository, 8 at a time). Each side is one child process started the same
way; they are timed in pairs after one warm-up run of each, and the median
of the pairs' ratios is printed.

    bench/scan_bench.py --velorin build-bench/velorin --floor build-bench/bench/scan-floor
                        [--repos 300] [--runs 9] [--keep | --reuse FOLDER]

The real home is never read: HOME, the XDG folders, SHELL and PATH point
into the generated tree for every child.
"""

import argparse
import concurrent.futures
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

GIT_ENV = {
    "GIT_AUTHOR_NAME": "Bench",
    "GIT_AUTHOR_EMAIL": "bench@example.invalid",
    "GIT_COMMITTER_NAME": "Bench",
    "GIT_COMMITTER_EMAIL": "bench@example.invalid",
    "GIT_CONFIG_NOSYSTEM": "1",
}


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def fill_tree(root, folders, files_per_folder, depth, size=200):
    """A dependency-like tree: `folders` subfolders per level, `depth` levels."""
    def level(path, d):
        os.makedirs(path, exist_ok=True)
        for i in range(files_per_folder):
            with open(os.path.join(path, f"f{i}.js"), "w") as f:
                f.write("x" * size)
        if d == 0:
            return
        for i in range(folders):
            level(os.path.join(path, f"pkg{i}"), d - 1)
    level(root, depth)


def make_repo(code, index, env):
    name = f"repo{index:04d}"
    repo = os.path.join(code, name)
    write(os.path.join(repo, "AGENTS.md"),
          f"# {name}\nDevices: Linux laptop\n\n" + "Keep the build green.\n" * 40)
    write(os.path.join(repo, "CLAUDE.md"), "@AGENTS.md\n")
    for s in range(3):
        write(os.path.join(repo, ".claude/skills", f"skill{s}", "SKILL.md"),
              f"---\ndescription: Skill {s} of {name}\n---\n" + "Step.\n" * 50)
    write(os.path.join(repo, ".agents/skills/shared/SKILL.md"),
          "---\ndescription: Shared\n---\nShared skill.\n")
    write(os.path.join(repo, ".claude/settings.json"), json.dumps({
        "permissions": {"allow": ["Bash(npm test)"]},
        "hooks": {"Stop": [{"hooks": [{"type": "command", "command": "echo done"}]}]},
    }))
    write(os.path.join(repo, ".mcp.json"),
          json.dumps({"mcpServers": {"docs": {"command": "npx", "args": ["docs-mcp"]}}}))
    write(os.path.join(repo, "package.json"), json.dumps({"name": name, "version": "1.0.0"}))
    for i in range(20):
        write(os.path.join(repo, "src", f"mod{i}.ts"), "export const x = 1;\n" * 30)
    # Installed dependencies: never entered by the scan, walked by `find`.
    fill_tree(os.path.join(repo, "node_modules"), 3, 5, 2)
    subprocess.run(["git", "init", "-q", "-b", "main", repo], check=True, env=env)
    write(os.path.join(repo, ".gitignore"), "node_modules/\n")
    subprocess.run(["git", "-C", repo, "add", "-A"], check=True, env=env)
    subprocess.run(["git", "-C", repo, "commit", "-q", "-m", "first"], check=True, env=env)
    repos = [repo]
    if index % 10 == 0:
        worktree = os.path.join(code, f"{name}-wt")
        subprocess.run(["git", "-C", repo, "worktree", "add", "-q", "-b", "wt", worktree],
                       check=True, env=env)
        repos.append(worktree)
    if index % 7 == 0:
        write(os.path.join(repo, "src", "dirty.ts"), "changed\n")
    return repos


def big_claude_json(path, repos, megabytes):
    projects = {}
    entry = {"allowedTools": [], "history": [{"display": "fix the failing test " * 8,
                                               "pastedContents": {}}] * 40,
             "mcpServers": {}, "hasTrustDialogAccepted": True}
    size = 0
    i = 0
    while size < megabytes * 1024 * 1024:
        key = repos[i % len(repos)] + ("" if i < len(repos) else f"/sub{i}")
        projects[key] = entry
        size += len(json.dumps(entry))
        i += 1
    write(path, json.dumps({
        "numStartups": 412,
        "projects": projects,
        "mcpServers": {"github": {"command": "npx", "args": ["-y", "github-mcp"]}},
    }))


def generate(root, repos_count, claude_json_mb):
    home = os.path.join(root, "home")
    code = os.path.join(home, "code")
    os.makedirs(code)
    env = dict(os.environ, HOME=home, **GIT_ENV)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        repos = [r for rs in pool.map(lambda i: make_repo(code, i, env), range(repos_count))
                 for r in rs]

    # The agents' own folders.
    for s in range(10):
        write(os.path.join(home, ".claude/skills", f"global{s}", "SKILL.md"),
              f"---\ndescription: Global {s}\n---\n")
    write(os.path.join(home, ".claude/agents/reviewer.md"), "---\ndescription: Reviews\n---\n")
    write(os.path.join(home, ".claude/settings.json"), json.dumps({"model": "opus"}))
    write(os.path.join(home, ".claude/CLAUDE.md"), "Personal rules.\n")
    write(os.path.join(home, ".codex/config.toml"), 'model = "o3"\n[mcp_servers.docs]\ncommand = "docs"\n')
    write(os.path.join(home, ".codex/AGENTS.md"), "Personal rules.\n")
    write(os.path.join(home, ".agents/skills/shared/SKILL.md"), "---\ndescription: Shared\n---\n")
    big_claude_json(os.path.join(home, ".claude.json"), repos, claude_json_mb)

    # Heavy dot-folders the scan must not dig through needlessly.
    fill_tree(os.path.join(home, ".cache/ms-playwright/node_modules"), 6, 10, 4, size=400)
    fill_tree(os.path.join(home, ".npm/_cacache"), 8, 8, 3)
    fill_tree(os.path.join(home, ".local/share/pnpm/store/node_modules"), 6, 8, 3)
    fill_tree(os.path.join(home, ".rustup/toolchains"), 5, 10, 3)
    # Leftovers of other agent tools.
    write(os.path.join(home, ".gemini/GEMINI.md"), "Old rules.\n")
    fill_tree(os.path.join(home, ".gemini/tmp"), 4, 5, 2)
    write(os.path.join(home, ".cursor/mcp.json"), "{}")

    shell = os.path.join(root, "login-shell")
    write(shell, '#!/bin/sh\nexport PATH=/usr/local/bin:/usr/bin:/bin\nexec /bin/sh -c "$4"\n')
    os.chmod(shell, 0o755)
    write(os.path.join(root, "config/dev.velorin.app/settings.json"), "{}")
    return home, repos


def child_env(root, home, identifier):
    env = {
        "HOME": home,
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CACHE_HOME": os.path.join(root, "xdg-cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        "SHELL": os.path.join(root, "login-shell"),
        "PATH": "/usr/local/bin:/usr/bin:/bin",
        "LANG": "C",
        "LC_ALL": "C",
    }
    os.makedirs(env["XDG_RUNTIME_DIR"], exist_ok=True)
    settings = os.path.join(env["XDG_CONFIG_HOME"], identifier, "settings.json")
    write(settings, json.dumps({"velorinCode": True, "roots": ["~/code"],
                                "harnessPath": "~/velorin"}))
    return env


def timed(argv, env):
    """One run of a program as a child with its output read through a pipe:
    the wall time from start to exit, and its standard output."""
    start = time.perf_counter()
    run = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if run.returncode != 0:
        sys.exit(f"{argv[0]} failed: " + run.stderr.decode(errors="replace"))
    return elapsed, run.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--velorin", required=True, help="the velorin program to time")
    parser.add_argument("--floor", required=True, help="the scan-floor program")
    parser.add_argument("--identifier", default="dev.velorin.app",
                        help="the build's identifier (where it reads its settings)")
    parser.add_argument("--repos", type=int, default=300)
    parser.add_argument("--claude-json-mb", type=int, default=30)
    parser.add_argument("--runs", type=int, default=9, help="pairs of timed runs")
    parser.add_argument("--keep", action="store_true", help="keep the generated home")
    parser.add_argument("--reuse", metavar="FOLDER",
                        help="time on a folder kept by an earlier --keep instead of a new one")
    args = parser.parse_args()

    root = args.reuse or tempfile.mkdtemp(prefix="velorin-scan-bench-")
    repo_list = os.path.join(root, "repos.txt")
    try:
        if args.reuse:
            home = os.path.join(root, "home")
            with open(repo_list, encoding="utf-8") as f:
                repos = f.read().split()
        else:
            began = time.perf_counter()
            home, repos = generate(root, args.repos, args.claude_json_mb)
            write(repo_list, "".join(r + "\n" for r in repos))
            print(f"generated in {time.perf_counter() - began:.1f} s")
        env = child_env(root, home, args.identifier)
        entries = sum(len(d) + len(f) for _, d, f in os.walk(home))
        print(f"home: {home}: {len(repos)} repositories and worktrees, {entries} entries")

        scan = [args.velorin, "--scan-json"]
        floor = [args.floor, shutil.which("git", path=env["PATH"]), home, repo_list]
        # Warm-up of each, also of the page cache.
        _, report = timed(scan, env)
        timed(floor, env)
        snapshot = json.loads(report)
        print(f"snapshot: {len(snapshot['projects'])} projects, "
              f"{len(snapshot['findings'])} findings")

        # Both sides are one child process started the same way, timed in
        # pairs, the order swapped from pair to pair, so that a drift of the
        # machine's speed moves both sides of a pair alike.
        scans, floors, ratios = [], [], []
        for i in range(args.runs):
            if i % 2 == 0:
                s, _ = timed(scan, env)
                f, _ = timed(floor, env)
            else:
                f, _ = timed(floor, env)
                s, _ = timed(scan, env)
            scans.append(s)
            floors.append(f)
            ratios.append(s / f)
        print(f"velorin --scan-json: {statistics.median(scans) * 1000:.0f} ms "
              f"(median of {args.runs})")
        print(f"floor: {statistics.median(floors) * 1000:.0f} ms (find, then status, last commit "
              f"and worktrees of {len(repos)} repositories, 8 at a time)")
        print(f"ratio scan/floor: {statistics.median(ratios):.2f} "
              f"(median of {args.runs} pairs; {min(ratios):.2f} to {max(ratios):.2f})")
    finally:
        if args.keep or args.reuse:
            print(f"kept {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
