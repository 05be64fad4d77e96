import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  sessionsSnapshot: vi.fn(),
  spacesList: vi.fn(),
  spacesWorktrees: vi.fn(() => new Promise(() => {})),
}));
vi.mock("../api/api", () => ({ api }));
vi.mock("../api/events", () => ({
  events: {
    onSessionsExitRequested: () => Promise.resolve(() => {}),
    onSessionsExitError: () => Promise.resolve(() => {}),
  },
}));

import { TooltipProvider } from "../shell/TooltipLabel";
import { SessionsPage } from "./SessionsPage";
import { space, view } from "./testRecords";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  vi.useFakeTimers();
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.useRealTimers();
});

const rows = () => [...container.querySelectorAll("[data-session]")].map((row) => row.getAttribute("data-session"));
const newSessionButton = () => container.querySelector('button[aria-label="New session in repo"]') as HTMLButtonElement;

describe("SessionsPage", () => {
  it("lists sessions in the core's order, shows Unknown while the status fails, and blocks creating", async () => {
    api.spacesList.mockResolvedValue([space("space-1", "repo", "/work/repo", false)]);
    api.sessionsSnapshot.mockResolvedValueOnce([
      view("session-10", "space-1", { title: "ten", cwd: "/work/repo" }),
      view("session-2", "space-1", { title: "two", cwd: "/work/repo" }),
    ]);
    await act(async () => root.render(<TooltipProvider><SessionsPage shown /></TooltipProvider>));
    expect(rows()).toEqual(["session-10", "session-2"]);
    expect(newSessionButton().disabled).toBe(false);
    expect(container.textContent).toContain("Idle");

    api.sessionsSnapshot.mockRejectedValue("Cannot read session statuses: boom");
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(rows()).toEqual(["session-10", "session-2"]);
    expect(container.textContent).not.toContain("Idle");
    expect(container.textContent).toContain("Unknown");
    expect(container.textContent).toContain("Session status is unknown until reports recover.");
    expect(newSessionButton().disabled).toBe(true);
  });
});
