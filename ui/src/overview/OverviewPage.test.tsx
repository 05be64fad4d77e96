import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { QuotaPoint, QuotaSnapshot, QuotaWindow, Settings } from "../api/records";
import type { QuotaView } from "../stores/quotaStore";
import { pageDriver, type PageDriver } from "../test-support/page-driver";
import { quotaSnapshot, quotaView } from "../test-support/quota";

const held = vi.hoisted(() => ({
  view: null as unknown as QuotaView,
  settings: null as Settings | null,
  refresh: vi.fn(),
  goTo: vi.fn(),
}));
vi.mock("../stores/quotaStore", () => ({ useQuota: () => held.view, refreshQuotas: held.refresh }));
vi.mock("../stores/settings", () => ({ useSettings: () => held.settings }));
vi.mock("../stores/nav", () => ({ goTo: held.goTo }));

const { OverviewPage } = await import("./OverviewPage");

const now = 2_000_000_000;
const DAY = 86_400;

const window = (change: Partial<QuotaWindow>): QuotaWindow => ({
  provider: "claude",
  id: "weekly_all:seven_day:",
  label: "Weekly",
  usedPercent: 60,
  resetsAt: now + 3 * DAY,
  durationMinutes: 10_080,
  ...change,
});
const point = (w: QuotaWindow, observedAt: number, usedPercent: number): QuotaPoint => ({
  provider: w.provider,
  id: w.id,
  observedAt,
  usedPercent,
  resetsAt: w.resetsAt,
});

const quota = (change: Partial<QuotaSnapshot>) => quotaSnapshot(now, change);
const view = (change: Partial<QuotaView>) => quotaView(now, change);

let page: PageDriver;
function draw() {
  page = pageDriver();
  page.render(<OverviewPage />);
}

const cards = () => [...page.container.querySelectorAll("[data-provider]")].map((card) => card.getAttribute("data-provider"));
const card = (provider: string) => page.container.querySelector(`[data-provider="${provider}"]`)!;

beforeEach(() => {
  held.settings = { hiddenProviders: [] } as unknown as Settings;
  held.view = view({});
  vi.clearAllMocks();
});
afterEach(() => page.unmount());

describe("the Overview page", () => {
  it("offers the Settings when every subscription is hidden", () => {
    held.settings = { hiddenProviders: ["codex", "claude"] } as unknown as Settings;
    draw();
    expect(page.container.textContent).toContain("No subscription shown");
    expect(cards()).toEqual([]);
    const button = [...page.container.querySelectorAll("button")].find((b) => b.textContent === "Open Settings")!;
    act(() => button.click());
    expect(held.goTo).toHaveBeenCalledWith("settings");
  });

  it("shows placeholders until a snapshot or an error arrives, then every card with the failure", () => {
    draw();
    expect(page.container.querySelectorAll("[data-placeholder]")).toHaveLength(3);
    page.unmount();
    held.view = view({ error: "the core is busy" });
    draw();
    expect(cards()).toEqual(["codex", "claude"]);
    expect(card("codex").textContent).toContain("Couldn't read the limits");
    expect(card("codex").textContent).toContain("Unavailable");
    const retry = [...card("claude").querySelectorAll("button")].find((b) => b.textContent === "Try again")!;
    act(() => retry.click());
    expect(held.refresh).toHaveBeenCalledTimes(1);
  });

  it("puts the provider that runs out first first, and reads the daily allowance cut to one decimal", async () => {
    const weekly = window({});
    const session = window({ provider: "codex", id: "codex:primary", durationMinutes: 300, usedPercent: 10, resetsAt: now + 3600 });
    held.view = view({
      snapshot: quota({
        windows: [session, weekly],
        history: [point(weekly, now - 2 * DAY, 20), point(weekly, now - DAY, 40), point(weekly, now, 60)],
      }),
    });
    draw();
    expect(cards()).toEqual(["claude", "codex"]);
    expect(card("codex").textContent).toContain("5-hour limit");
    expect(card("claude").textContent).toContain("Weekly budget");
    expect(card("claude").textContent).toContain("At risk");
    expect(page.container.querySelector("[data-allowance]")!.textContent).toMatch(/^Spend at most 13\.3% a day to last until .+\.$/);
    // The chart's code loads on first need (slowly on a busy machine).
    await import("./WeeklyProjectionChart");
    await vi.waitFor(
      async () => {
        await act(async () => {});
        expect(page.container.querySelector("[data-weekly-chart]")).not.toBeNull();
      },
      { timeout: 15000 },
    );
    // The test's own limit leaves room for the import and the wait above.
  }, 30000);

  it("shows a missing tool's install text without a failure badge, and the history alert", () => {
    held.view = view({
      error: "no network",
      snapshot: quota({ missing: ["codex", "claude"], historyError: "Cannot read quota history /h: bad" }),
    });
    draw();
    expect(card("codex").textContent).toContain("Install Codex to see its quotas");
    expect(card("claude").textContent).toContain("Install Claude Code to see its quotas");
    expect(card("codex").textContent).not.toContain("Stale");
    expect(page.container.querySelector('[role="alert"]')!.textContent).toBe(
      "Quota history unavailableCannot read quota history /h: bad Existing history was not replaced.",
    );
    expect(page.container.querySelector("[data-weekly-chart]")).toBeNull();
  });

  it("pauses the forecast of every budget while the store has an error, with a Stale badge", () => {
    const weekly = window({});
    held.view = view({
      error: "no network",
      snapshot: quota({ windows: [weekly], history: [point(weekly, now - DAY, 40), point(weekly, now, 60)] }),
    });
    draw();
    expect(card("claude").textContent).toContain("Stale");
    expect(card("claude").querySelector("[data-forecast]")!.textContent).toBe("Forecast paused, the data is stale");
    expect(page.container.querySelector("[data-allowance]")).toBeNull();
  });
});
