import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { QuotaSnapshot, QuotaWindow, Settings } from "../api/records";
import { t } from "../i18n/i18n";
import type { QuotaView } from "../stores/quotaStore";
import { rowOf, SidebarQuotas } from "./SidebarQuotas";
import { pageDriver } from "../test-support/page-driver";
import { quotaSnapshot, quotaView } from "../test-support/quota";

const held = vi.hoisted(() => ({ view: null as unknown as QuotaView }));
vi.mock("../stores/quotaStore", () => ({ useQuota: () => held.view }));
vi.mock("../stores/settings", () => ({ useSettings: () => ({ hiddenProviders: ["codex"] }) as unknown as Settings }));

const now = 1_000_000;
const window = (change: Partial<QuotaWindow>): QuotaWindow => ({
  provider: "claude",
  id: "session:five_hour:",
  label: "5-hour",
  usedPercent: 20,
  resetsAt: now + 7_500,
  durationMinutes: 300,
  ...change,
});
const quota = (change: Partial<QuotaSnapshot>) => quotaSnapshot(now, change);
const view = (change: Partial<QuotaView>) => quotaView(now, change);

describe("a sidebar quota row", () => {
  it.each<[string, QuotaView, string | null, string]>([
    ["loading", view({}), "Loading…", "Claude / Anthropic quotas: Loading…"],
    ["no windows", view({ snapshot: quota({}) }), "No data", "Claude / Anthropic quotas: No data"],
    ["current windows", view({ snapshot: quota({ windows: [window({})] }) }), null, "Claude / Anthropic quotas"],
    ["stale windows", view({ stale: true, snapshot: quota({ windows: [window({})] }) }), "Stale", "Claude / Anthropic quotas: Stale"],
    ["a passed reset", view({ snapshot: quota({ windows: [window({ resetsAt: now })] }) }), "Stale", "Claude / Anthropic quotas: Stale"],
    ["an error without windows", view({ snapshot: quota({ claudeError: "signed out" }) }), "Unavailable", "Claude / Anthropic quotas: Unavailable"],
    [
      "missing, whatever the store's error",
      view({ error: "offline", snapshot: quota({ missing: ["claude"] }) }),
      null,
      "Claude / Anthropic quotas: Install Claude Code to see its quotas",
    ],
  ])("%s", (_, state, status, label) => {
    const row = rowOf("claude", state, t);
    expect(row.status).toBe(status);
    expect(row.label).toBe(label);
  });

  it("describes each window with what is left, for how long, and whether it is stale", () => {
    const windows = [
      window({ usedPercent: 92.5 }),
      window({ id: "weekly_scoped:seven_day:Opus", label: "Weekly · Opus", resetsAt: null, durationMinutes: 10_080 }),
    ];
    const row = rowOf("claude", view({ snapshot: quota({ windows }) }), t);
    expect(row.lines.map((line) => [line.description, line.tone])).toEqual([
      ["Claude 5h: 8% left for 2h 5m", "critical"],
      ["Claude Opus: 80% left", null],
    ]);
    expect(row.lines[1].tooltip).toBe("Claude Opus: 80% left · reset unavailable");
    const stale = rowOf("claude", view({ error: "offline", snapshot: quota({ windows }) }), t);
    expect(stale.lines[0].description).toBe("Claude 5h: 8% left for 2h 5m (stale)");
    expect(stale.lines[0].tone).toBe("neutral");
    expect(stale.warn).toBe(true);
  });
});

describe("the collapsed sidebar's quota gauge", () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.replaceChildren();
  });

  it("opens its card 100 ms after the pointer enters and closes it 150 ms after it leaves", () => {
    vi.useFakeTimers();
    held.view = view({ snapshot: quota({ missing: ["claude"] }) });
    const page = pageDriver();
    page.render(<SidebarQuotas collapsed />);
    const button = page.container.querySelector("button")!;
    expect(button.getAttribute("aria-label")).toBe("Claude / Anthropic quotas: Install Claude Code to see its quotas");
    const card = () => document.body.querySelector(".fixed");

    act(() => button.dispatchEvent(new PointerEvent("pointerover", { bubbles: true })));
    act(() => vi.advanceTimersByTime(99));
    expect(card()).toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(card()?.textContent).toBe("ClaudeNot installedInstall Claude Code to see its quotas");

    act(() => button.dispatchEvent(new PointerEvent("pointerout", { bubbles: true, relatedTarget: document.body })));
    act(() => vi.advanceTimersByTime(149));
    expect(card()).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(card()).toBeNull();
    page.unmount();
  });
});
