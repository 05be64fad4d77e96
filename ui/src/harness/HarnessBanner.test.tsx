import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Settings, SyncStatus } from "../api/records";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { settingsStore } from "../stores/settings";
import { snapshot } from "../test-support/records";
import { HarnessBanner } from "./HarnessBanner";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  navStore.set({ page: "overview", reviewPreset: null });
  settingsStore.set({ settings: { velorinCode: true } as Settings });
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function show(sync: SyncStatus) {
  const snap = snapshot();
  act(() => appStore.set({ snapshot: { ...snap, velorin: { ...snap.velorin, sync } } }));
  act(() => root.render(<HarnessBanner />));
}

describe("HarnessBanner", () => {
  it.each([
    [{ ok: false, drift: [], error: "the harness folder is missing" }, "Velorin cannot reach the folder: the harness folder is missing", "Open Settings"],
    [{ ok: false, drift: ["one"], error: null }, "Velorin cannot bring one thing in line by itself. Review shows what and why.", "Open Review"],
    [{ ok: false, drift: ["one", "two"], error: null }, "Velorin cannot bring 2 things in line by itself. Review shows what and why.", "Open Review"],
  ])("reads right for %j", (sync, text, action) => {
    show(sync);
    expect(container.textContent).toContain(text);
    expect(container.querySelector("button")!.textContent).toBe(action);
  });

  it("opens Settings for an error and Review with the drift preset otherwise", async () => {
    show({ ok: false, drift: [], error: "gone" });
    await act(async () => container.querySelector("button")!.click());
    expect(navStore.get().page).toBe("settings");
    show({ ok: false, drift: ["one"], error: null });
    await act(async () => container.querySelector("button")!.click());
    expect(navStore.get()).toMatchObject({
      page: "review",
      reviewPreset: { state: "all", categories: ["velorinDrift", "harnessFormat"] },
    });
  });

  it("shows nothing when connected or with the harness code off", () => {
    show({ ok: true, drift: [], error: null });
    expect(container.innerHTML).toBe("");
    act(() => settingsStore.set({ settings: { velorinCode: false } as Settings }));
    show({ ok: false, drift: ["one"], error: null });
    expect(container.innerHTML).toBe("");
  });
});
