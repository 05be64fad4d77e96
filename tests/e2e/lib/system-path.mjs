// The PATH an end-to-end check gives the program and its children: folders
// the check owns, holding its own fake tools and links to the few system
// programs it needs. Never the inherited PATH and never a folder where the
// agents' tools get installed (/usr/local/bin, or /usr/bin where a global npm
// install puts them), so that a machine with Claude Code, Codex or OMP
// installed tests like one without.
import { existsSync, mkdirSync, rmSync, statSync, symlinkSync } from "node:fs";
import { join } from "node:path";

// Only the distribution's own folders: /usr/local/bin is where the agents'
// installers put their programs.
const SYSTEM_FOLDERS = ["/usr/bin", "/bin"];

// The agents' tools and their package managers: a check plays them with the
// fake agent, never with a program of this machine.
const AGENT_TOOLS = new Set(["claude", "codex", "omp", "bun", "npm", "brew"]);

// What the program and the checks' own scripts run from PATH: a shell, git
// for the projects, and the utilities shell scripts use.
export const BASE_PROGRAMS = ["sh", "bash", "env", "git", "cat", "sleep", "mkdir", "rm", "cp", "mv", "ln", "ls"];

const isFile = (path) => {
  try {
    return statSync(path).isFile();
  } catch {
    return false;
  }
};

// The absolute path of a system program, looked up in /usr/bin and /bin;
// throws when neither holds it.
export function systemProgram(name) {
  if (!AGENT_TOOLS.has(name)) {
    for (const folder of SYSTEM_FOLDERS) {
      const candidate = join(folder, name);
      if (isFile(candidate)) return candidate;
    }
  }
  throw new Error(`the check needs the system program ${name} in ${SYSTEM_FOLDERS.join(" or ")}`);
}

// Makes `folder` (created when missing) hold a link to each named system
// program and returns it, ready to stand in a PATH value.
export function linkSystemPrograms(folder, names) {
  mkdirSync(folder, { recursive: true });
  for (const name of names) {
    const link = join(folder, name);
    if (existsSync(link)) rmSync(link);
    symlinkSync(systemProgram(name), link);
  }
  return folder;
}
