import { act } from "react";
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
    onSessionsChanged: () => Promise.resolve(() => {}),
  },
}));

import { SessionsPage } from "./SessionsPage";
import { space, view } from "./testRecords";
import { pagePerTest } from "../test-support/page-driver";

// This document has no layout: the projects' column, which draws the rows
// in its view, gets a window's height.
const clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight");
beforeEach(() => {
  vi.useFakeTimers();
  Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 600 });
});
afterEach(() => {
  vi.useRealTimers();
  if (clientHeight) Object.defineProperty(HTMLElement.prototype, "clientHeight", clientHeight);
  else delete (HTMLElement.prototype as unknown as Record<string, unknown>).clientHeight;
});
const page = pagePerTest();

const rows = () => [...page.container.querySelectorAll("[data-session]")].map((row) => row.getAttribute("data-session"));
const newSessionButton = () => page.container.querySelector('button[aria-label="New session in repo"]') as HTMLButtonElement;

describe("SessionsPage", () => {
  it("lists sessions in the core's order, shows Unknown while the status fails, and blocks creating", async () => {
    api.spacesList.mockResolvedValue([space("space-1", "repo", "/work/repo", false)]);
    api.sessionsSnapshot.mockResolvedValueOnce([
      view("session-10", "space-1", { title: "ten", cwd: "/work/repo" }),
      view("session-2", "space-1", { title: "two", cwd: "/work/repo" }),
    ]);
    await act(async () => page.render(<SessionsPage shown />));
    expect(rows()).toEqual(["session-10", "session-2"]);
    expect(newSessionButton().disabled).toBe(false);
    expect(page.container.textContent).toContain("Idle");

    api.sessionsSnapshot.mockRejectedValue("Cannot read session statuses: boom");
    await act(async () => vi.advanceTimersByTimeAsync(1000));
    expect(rows()).toEqual(["session-10", "session-2"]);
    expect(page.container.textContent).not.toContain("Idle");
    expect(page.container.textContent).toContain("Unknown");
    expect(page.container.textContent).toContain("Session status is unknown until reports recover.");
    expect(newSessionButton().disabled).toBe(true);
  });
});
