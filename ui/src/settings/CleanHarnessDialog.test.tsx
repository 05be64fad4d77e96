import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CleanupEntry } from "../api/records";
import { settingsStore } from "../stores/settings";
import { buttonNamed, click, pageDriver, type PageDriver } from "../test-support/page-driver";
import { settingsWith } from "../test-support/settings";
import { CleanHarnessDialog } from "./CleanHarnessDialog";

const api = vi.hoisted(() => ({ cleanupPlan: vi.fn(), harnessClean: vi.fn(), scan: vi.fn() }));
vi.mock("../api/api", () => ({ api }));
vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn(), info: vi.fn() } }));

const harnessPath = "/home/me/velorin-harness";
const plan: CleanupEntry[] = [
  { kind: "block", path: "/home/me/.claude/CLAUDE.md" },
  { kind: "link", path: "/home/me/.agents/skills/using-velorin" },
  { kind: "folder", path: harnessPath },
];

// The dialog as the Settings page holds it: open and closed by the page,
// which stays mounted in between.
function Page() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <CleanHarnessDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

let driver: PageDriver;
const box = (id: string) => document.getElementById(id) as HTMLInputElement | null;
// One second at a time: each tick is drawn before the next one is armed.
const seconds = (n: number) => {
  for (let i = 0; i < n; i++) act(() => vi.advanceTimersByTime(1000));
};
const destructive = () => buttonNamed("Clean the harness", true)!;

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  api.scan.mockReturnValue(new Promise(() => {}));
  settingsStore.set({ settings: settingsWith({ velorinCode: true, harnessPath }) });
  driver = pageDriver();
  driver.render(<Page />);
});
afterEach(() => {
  driver.unmount();
  vi.useRealTimers();
});

describe("CleanHarnessDialog", () => {
  it("with everything ticked sends every flag, unlocks after 3 s, then shows the report and turns the code off", async () => {
    await click(box("clean-codex"));
    expect(box("clean-codex")!.checked).toBe(false);
    await click(box("clean-everything"));
    for (const id of ["clean-codex", "clean-folder"]) {
      expect(box(id)!.checked).toBe(true);
      expect(box(id)!.disabled).toBe(true);
    }

    api.cleanupPlan.mockResolvedValue(plan);
    await click(buttonNamed("Review what will be removed"));
    expect(api.cleanupPlan).toHaveBeenCalledWith(true, true, true, true, false, false);
    const lines = [...document.querySelectorAll("[data-cleanup-plan] li")].map((li) => li.textContent);
    expect(lines).toEqual([
      "Velorin's instruction block in /home/me/.claude/CLAUDE.md",
      "The Velorin link /home/me/.agents/skills/using-velorin",
      `The harness folder ${harnessPath}, to the Trash`,
    ]);

    const labels = [destructive().textContent];
    for (let i = 0; i < 3; i++) {
      expect(destructive().disabled).toBe(true);
      seconds(1);
      labels.push(destructive().textContent);
    }
    expect(labels).toEqual(["Clean the harness (3)", "Clean the harness (2)", "Clean the harness (1)", "Clean the harness"]);
    expect(destructive().disabled).toBe(false);

    const stored = settingsWith({ velorinCode: false, harnessPath: "" });
    api.harnessClean.mockResolvedValue([{ done: ["Removed Velorin's blocks and links from your agents."], failed: [] }, stored]);
    await click(destructive());
    expect(api.harnessClean).toHaveBeenCalledWith(true, true, true);
    expect(document.body.textContent).toContain("This is what Velorin did.");
    expect(document.body.textContent).toContain("Removed Velorin's blocks and links from your agents.");
    expect(settingsStore.get().settings).toBe(stored);
    expect(api.scan).toHaveBeenCalledTimes(1);
  });

  it("keeps the button locked for an empty plan, and going back restarts the countdown", async () => {
    api.cleanupPlan.mockResolvedValue([]);
    await click(buttonNamed("Review what will be removed"));
    expect(document.body.textContent).toContain("There is nothing to remove.");
    seconds(5);
    expect(destructive().textContent).toBe("Clean the harness");
    expect(destructive().disabled).toBe(true);

    await click(buttonNamed("Back"));
    expect(buttonNamed("Review what will be removed")).toBeDefined();
    api.cleanupPlan.mockResolvedValue(plan);
    await click(buttonNamed("Review what will be removed"));
    expect(destructive().textContent).toBe("Clean the harness (3)");
  });

  it("shows a failed call under its stage and stays there", async () => {
    api.cleanupPlan.mockRejectedValue("Cannot read start at login: broken");
    await click(buttonNamed("Review what will be removed"));
    expect(document.querySelector("[role=alert]")?.textContent).toContain("Could not clean the harness");
    expect(document.body.textContent).toContain("Cannot read start at login: broken");
    expect(buttonNamed("Review what will be removed")).toBeDefined();
  });

  it("cannot be closed while busy; closing drops plan and report but keeps the choices", async () => {
    await click(box("clean-codex"));
    api.cleanupPlan.mockResolvedValue(plan);
    await click(buttonNamed("Review what will be removed"));
    seconds(3);
    let finish!: (reply: unknown) => void;
    api.harnessClean.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    await click(destructive());
    expect(api.harnessClean).toHaveBeenCalledWith(false, false, true);
    expect(buttonNamed("Close")).toBeUndefined();
    await act(async () => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(destructive()).toBeDefined();

    await act(async () => finish([{ done: [], failed: ["cannot move /x to the Trash: busy"] }, settingsWith({ harnessPath })]));
    expect(document.body.textContent).not.toContain("There was nothing to clean.");
    expect(document.body.textContent).toContain("Some steps did not finish");
    const closeButtons = [...document.querySelectorAll("button")].filter((b) => b.textContent === "Close");
    await click(closeButtons[0]);
    expect(document.getElementById("clean-codex")).toBeNull();

    await click(buttonNamed("reopen"));
    expect(buttonNamed("Review what will be removed")).toBeDefined();
    expect(box("clean-codex")!.checked).toBe(false);
    expect(box("clean-folder")!.checked).toBe(true);
  });

  it("without a harness path offers no folder box, plans no folder, yet sends the choice", async () => {
    act(() => settingsStore.set({ settings: settingsWith({ velorinCode: true, harnessPath: "" }) }));
    expect(box("clean-folder")).toBeNull();
    api.cleanupPlan.mockResolvedValue(plan.slice(0, 1));
    await click(buttonNamed("Review what will be removed"));
    expect(api.cleanupPlan).toHaveBeenCalledWith(true, true, false, false, false, false);
    seconds(3);
    api.harnessClean.mockResolvedValue([{ done: [], failed: [] }, settingsWith()]);
    await click(destructive());
    expect(api.harnessClean).toHaveBeenCalledWith(true, false, true);
  });
});
