import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({
  sessionsSnapshot: vi.fn(),
  spacesList: vi.fn(),
  spacesWorktrees: vi.fn(() => new Promise(() => {})),
}));
vi.mock("../api/api", () => ({ api }));
// The page's handler of the core's word that the sessions changed.
const changed = vi.hoisted(() => ({ handler: null as (() => void) | null }));
vi.mock("../api/events", () => ({
  events: {
    onSessionsExitRequested: () => Promise.resolve(() => {}),
    onSessionsExitError: () => Promise.resolve(() => {}),
    onSessionsChanged: (handler: () => void) => {
      changed.handler = handler;
      return Promise.resolve(() => {});
    },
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
  it("lists sessions in the core's order, shows Unknown while the status fails, blocks creating, and recovers", async () => {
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
    await act(async () => changed.handler!());
    expect(rows()).toEqual(["session-10", "session-2"]);
    expect(page.container.textContent).not.toContain("Idle");
    expect(page.container.textContent).toContain("Unknown");
    expect(page.container.textContent).toContain("Session status is unknown until reports recover.");
    expect(newSessionButton().disabled).toBe(true);

    // The core tells the page once saving works again (another process's
    // write, say): the page asks at once and can create again.
    api.sessionsSnapshot.mockResolvedValue([view("session-2", "space-1", { title: "two", cwd: "/work/repo" })]);
    await act(async () => changed.handler!());
    expect(rows()).toEqual(["session-2"]);
    expect(page.container.textContent).not.toContain("Sessions unavailable");
    expect(newSessionButton().disabled).toBe(false);
  });

  // The column's scrolling element is known only once it is drawn; until
  // then the column draws its first rows, not one per project. The page
  // still takes in all 2,000 projects, seconds of work on a busy machine,
  // as the long lists' tests do: their time-out.
  it("draws a bounded first part of 2,000 projects before its scroller is known", { timeout: 60000 }, async () => {
    const spaces = Array.from({ length: 2000 }, (_, i) => space(`space-${i}`, `repo-${i}`, `/work/repo-${i}`));
    api.spacesList.mockResolvedValue(spaces);
    api.sessionsSnapshot.mockResolvedValue([]);
    // Rows measure 30 pixels, in a column 600 pixels high.
    const rect = vi
      .spyOn(HTMLElement.prototype, "getBoundingClientRect")
      .mockReturnValue(DOMRect.fromRect({ x: 0, y: 0, width: 280, height: 30 }));
    const offsetHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "offsetHeight");
    Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => 30 });
    // Every row the column ever puts in the document, the ones a later draw
    // takes out included.
    const rowsIn = (node: Node) =>
      node instanceof Element ? node.querySelectorAll("[data-index]").length + (node.matches("[data-index]") ? 1 : 0) : 0;
    let everDrawn = 0;
    const count = (records: MutationRecord[]) => {
      for (const record of records) {
        for (const node of [...record.addedNodes, ...record.removedNodes]) everDrawn += rowsIn(node);
      }
    };
    const observer = new MutationObserver(count);
    observer.observe(page.container, { childList: true, subtree: true });
    await act(async () => page.render(<SessionsPage shown />));
    count(observer.takeRecords());
    observer.disconnect();
    rect.mockRestore();
    if (offsetHeight) Object.defineProperty(HTMLElement.prototype, "offsetHeight", offsetHeight);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>).offsetHeight;
    expect(page.container.querySelector('[data-space="space-0"]')).not.toBeNull();
    expect(everDrawn).toBeGreaterThan(0);
    expect(everDrawn).toBeLessThan(200);
  });
});
