// Small records for tests: every field the type asks for, with the given
// ones changed.
import type { Finding, ForeignTool, HostRecord, Item, Project, Snapshot, ToolStatus } from "../api/records";

export function tool(change: Partial<ToolStatus> = {}): ToolStatus {
  return {
    executable: "/usr/bin/tool",
    installMethod: "npm",
    version: "1.0.0",
    latest: null,
    updateAvailable: false,
    canUpdate: false,
    checkedAt: null,
    error: null,
    signIn: { state: "unknown" },
    installCommand: null,
    ...change,
  };
}

export function item(id: string, change: Partial<Item> = {}): Item {
  return {
    id,
    kind: "skill",
    name: id,
    path: `/home/me/${id}`,
    linkTarget: null,
    owner: "velorin",
    ownerLabel: null,
    description: null,
    visibleTo: [],
    findingIds: [],
    removal: null,
    ...change,
  };
}

export function finding(id: string, change: Partial<Finding> = {}): Finding {
  return {
    id,
    scope: { kind: "global", host: null },
    category: "unknownContent",
    severity: "warning",
    title: id,
    detail: "",
    paths: [],
    hash: "h",
    review: "unreviewed",
    validatable: true,
    validatedAt: null,
    note: null,
    removal: null,
    ...change,
  };
}

export function host(name: HostRecord["host"], change: Partial<HostRecord> = {}): HostRecord {
  const labels = { claude: "Claude Code", codex: "Codex", omp: "OMP" };
  return { host: name, label: labels[name], installed: true, version: "1.0.0", homes: [], items: [], tool: tool(), ...change };
}

export function project(id: string, change: Partial<Project> = {}): Project {
  return {
    id,
    name: id,
    path: `/home/me/code/${id}`,
    root: "/home/me/code",
    kind: "folder",
    parentId: null,
    git: null,
    version: null,
    devices: null,
    findingIds: [],
    items: [],
    ...change,
  };
}

export function foreignTool(id: string, change: Partial<ForeignTool> = {}): ForeignTool {
  return { id, name: id, path: `/home/me/.${id}`, lastModified: null, harnessFiles: [], findingIds: [], ...change };
}

export function snapshot(change: Partial<Snapshot> = {}): Snapshot {
  return {
    scannedAt: "2026-05-10T12:00:00Z",
    durationMs: 10,
    device: { os: "linux", hostname: "box", home: "/home/me" },
    velorin: {
      path: "",
      present: false,
      branch: null,
      head: null,
      dirty: 0,
      ahead: 0,
      behind: 0,
      sync: { ok: true, drift: [], error: null },
    },
    hosts: [],
    projects: [],
    foreignTools: [],
    findings: [],
    ...change,
  };
}
