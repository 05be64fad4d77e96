import { act, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settingsStore } from "../stores/settings";
import { buttonNamed, click, pageDriver, type PageDriver } from "../test-support/page-driver";
import { settingsWith } from "../test-support/settings";
import { UninstallDialog } from "./UninstallDialog";

const api = vi.hoisted(() => ({ cleanupPlan: vi.fn(), uninstallApp: vi.fn() }));
vi.mock("../api/api", () => ({ api }));

const harnessPath = "/home/me/velorin-harness";

function Page() {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <UninstallDialog open={open} onOpenChange={setOpen} />
    </>
  );
}

let driver: PageDriver;
const box = (id: string) => document.getElementById(id) as HTMLInputElement | null;
const seconds = (n: number) => {
  for (let i = 0; i < n; i++) act(() => vi.advanceTimersByTime(1000));
};
const destructive = () => buttonNamed("Uninstall Velorin", true)!;

beforeEach(() => {
  vi.useFakeTimers();
  vi.clearAllMocks();
  settingsStore.set({ settings: settingsWith({ velorinCode: true, harnessPath }) });
  driver = pageDriver();
  driver.render(<Page />);
});
afterEach(() => {
  driver.unmount();
  vi.useRealTimers();
});

describe("UninstallDialog", () => {
  it("says it moves itself to the Trash outside Windows", () => {
    expect(document.body.textContent).toContain(
      "Velorin cleans up what you choose, then moves itself to the Trash and quits.",
    );
  });

  it("with harness off sends no Codex or folder flag, whatever their boxes held", async () => {
    await click(box("uninstall-folder"));
    expect(box("uninstall-folder")!.checked).toBe(true);
    await click(box("uninstall-harness"));
    for (const id of ["uninstall-codex", "uninstall-folder"]) {
      expect(box(id)!.checked).toBe(false);
      expect(box(id)!.disabled).toBe(true);
    }
    api.cleanupPlan.mockResolvedValue([]);
    await click(buttonNamed("Review what will be removed"));
    expect(api.cleanupPlan).toHaveBeenCalledWith(false, false, false, false, true, true);
    seconds(3);
    api.uninstallApp.mockReturnValue(new Promise(() => {}));
    await click(destructive());
    expect(api.uninstallApp).toHaveBeenCalledWith(false, false, false, false, true);
  });

  it("allows an empty plan after the countdown; a partly failed run keeps plan and report across closing", async () => {
    await click(box("uninstall-everything"));
    for (const id of ["uninstall-harness", "uninstall-codex", "uninstall-folder", "uninstall-data"]) {
      expect(box(id)!.checked).toBe(true);
      expect(box(id)!.disabled).toBe(true);
    }
    api.cleanupPlan.mockResolvedValue([{ kind: "autostart", path: "" }]);
    await click(buttonNamed("Review what will be removed"));
    expect(api.cleanupPlan).toHaveBeenCalledWith(true, true, true, true, true, true);
    expect(document.querySelector("[data-cleanup-plan]")?.textContent).toBe("Start at login, turned off");
    expect(destructive().textContent).toBe("Uninstall Velorin (3)");
    expect(destructive().disabled).toBe(true);
    seconds(3);
    expect(destructive().disabled).toBe(false);

    api.uninstallApp.mockResolvedValue({ done: ["Turned off start at login."], failed: ["Cannot delete /x: busy"] });
    await click(destructive());
    expect(api.uninstallApp).toHaveBeenCalledWith(true, true, true, true, true);
    expect(document.body.textContent).toContain("Turned off start at login.");
    expect(document.body.textContent).toContain("Some steps did not finish");
    // Another try stays possible; the left button now closes.
    expect(destructive().disabled).toBe(false);
    expect(buttonNamed("Back")).toBeUndefined();
    await click(buttonNamed("Cancel"));
    expect(document.querySelector("[data-cleanup-plan]")).toBeNull();

    await click(buttonNamed("reopen"));
    expect(document.querySelector("[data-cleanup-plan]")?.textContent).toBe("Start at login, turned off");
    expect(document.body.textContent).toContain("Cannot delete /x: busy");
  });

  it("shows a refusal in the error callout and stays on the review", async () => {
    api.cleanupPlan.mockResolvedValue([]);
    await click(buttonNamed("Review what will be removed"));
    seconds(3);
    api.uninstallApp.mockRejectedValue("End your running sessions first: uninstalling Velorin would stop them.");
    await click(destructive());
    expect(document.querySelector("[role=alert]")?.textContent).toContain("Could not uninstall Velorin");
    expect(document.body.textContent).toContain("End your running sessions first");
    expect(buttonNamed("Back")).toBeDefined();
  });
});
