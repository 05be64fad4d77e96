// Small space and session records for tests.
import type { SessionView, Space } from "../api/records";

export const space = (id: string, name: string, path: string, git = true): Space => ({ id, name, path, git });
export function view(id: string, spaceId: string, change: Partial<SessionView> = {}): SessionView {
  return {
    id,
    spaceId,
    agent: "claude",
    cwd: "/work/repo",
    state: "idle",
    sessionId: null,
    sessionFile: null,
    title: null,
    updatedAt: null,
    createdAt: "2026-01-01T00:00:00Z",
    connectionId: null,
    canResume: false,
    started: false,
    ...change,
  };
}
