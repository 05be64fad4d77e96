// A session's terminal as the Sessions page keeps it: one per session
// started since the page was mounted, kept across attempts.
import type { Host } from "../api/records";
import type { ConnectionOwner } from "./connectionOwner";
import type { ConnectionState } from "./terminalConnection";

export interface SessionRuntime {
  id: string;
  agent: Host;
  owner: ConnectionOwner;
  // Raised for every new attempt; a change restarts the terminal.
  attempt: number;
  connectionState: ConnectionState;
  // The session notice; null when there is nothing to say.
  error: string | null;
}

export type RuntimePatch = Partial<SessionRuntime> | ((runtime: SessionRuntime) => Partial<SessionRuntime>);
