// Velorin's status reporter for OMP sessions started from Velorin.
//
// Velorin starts OMP with "-e <this file>" and names a status file in the
// environment variable VELORIN_STATUS_FILE. This extension keeps that file
// holding one JSON report of what the session is doing:
//
//   {"state": "working", "cwd": "/abs/folder", "updatedAt": "<RFC 3339>",
//    "sessionId": "...", "sessionFile": "...", "title": "..."}
//
// Each write replaces the whole file (a temporary file renamed over it), so
// Velorin never reads half a report. The report is rewritten every two
// seconds while the session lives: Velorin treats a report older than five
// seconds as stale.

import { renameSync, writeFileSync } from "node:fs";
import * as path from "node:path";

type State = "unknown" | "idle" | "working" | "waiting" | "running" | "ended";

const statusFile = process.env.VELORIN_STATUS_FILE;

const report: {
  state: State;
  cwd: string;
  sessionId: string | null;
  sessionFile: string | null;
  title: string | null;
} = { state: "idle", cwd: path.resolve(process.cwd()), sessionId: null, sessionFile: null, title: null };

let sequence = 0;

function write(): void {
  if (!statusFile) return;
  const body = JSON.stringify({ ...report, updatedAt: new Date().toISOString() });
  const temporary = `${statusFile}.${process.pid}.${sequence++}.tmp`;
  try {
    writeFileSync(temporary, body, { mode: 0o600 });
    renameSync(temporary, statusFile);
  } catch {
    // A report that cannot be written only costs the live state.
  }
}

function set(state: State): void {
  report.state = state;
  write();
}

function text(value: unknown): string | null {
  return typeof value === "string" && value.length > 0 ? value : null;
}

// Takes over what the host tells about the session, whichever of the usual
// field names it uses.
function learn(source: any): void {
  if (!source || typeof source !== "object") return;
  const id = text(source.sessionId ?? source.session_id ?? source.id);
  if (id) report.sessionId = id;
  const file = text(source.sessionFile ?? source.session_file ?? source.file);
  if (file) report.sessionFile = path.resolve(file);
  const title = text(source.title ?? source.name);
  if (title) report.title = title;
  const cwd = text(source.cwd);
  if (cwd && path.isAbsolute(cwd)) report.cwd = cwd;
}

export default function velorinStatus(api: any): void {
  if (!statusFile) return;
  const on = (event: string, handler: (...args: any[]) => void) => {
    if (api && typeof api.on === "function") {
      api.on(event, (...args: any[]) => {
        for (const arg of args) {
          learn(arg);
          learn(arg?.session);
          learn(arg?.sessionManager);
        }
        handler(...args);
      });
    }
  };

  on("session_start", () => set("idle"));
  on("session_switch", () => write());
  on("agent_start", () => set("working"));
  on("turn_start", () => set("working"));
  on("tool_call", () => set("working"));
  on("input_request", () => set("waiting"));
  on("permission_request", () => set("waiting"));
  on("agent_end", () => set("idle"));
  on("session_shutdown", () => set("ended"));

  learn(api?.session);
  write();
  const heartbeat = setInterval(write, 2000);
  if (typeof heartbeat === "object" && heartbeat && "unref" in heartbeat) {
    (heartbeat as { unref(): void }).unref();
  }
  process.once("exit", () => {
    report.state = "ended";
    write();
  });
}
