import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  clearReviewPreset,
  goTo,
  navStore,
  openReview,
  openSessionLaunch,
  openSetup,
  showFinding,
  showProject,
} from "./nav";

beforeEach(() => {
  navStore.set({ page: "overview", detail: null, projectId: null, reviewPreset: null, setupOpen: false, setupCode: false });
});

describe("openSetup", () => {
  it.each([
    [true, undefined, { setupOpen: true, setupCode: false }],
    [true, true, { setupOpen: true, setupCode: true }],
    [false, true, { setupOpen: false, setupCode: false }],
  ])("openSetup(%s, %s) gives %j", (open, code, expected) => {
    navStore.set({ setupOpen: true, setupCode: true });
    openSetup(open, code);
    expect(navStore.get()).toMatchObject(expected);
  });
});

describe("navigation", () => {
  it("changes nothing, and tells no listener, for the page already shown or a preset already cleared", () => {
    const heard = vi.fn();
    const stop = navStore.subscribe(heard);
    const before = navStore.get();
    goTo("overview");
    clearReviewPreset();
    expect(heard).not.toHaveBeenCalled();
    expect(navStore.get()).toBe(before);
    stop();
  });

  it.each([
    ["going to another page", () => goTo("sessions")],
    ["a session launched from elsewhere", () => openSessionLaunch({ agent: "claude", path: "/work", prompt: null })],
  ])("closes the sheets over the page left by %s", (_, leave) => {
    navStore.set({ page: "review" });
    showProject("p1");
    showFinding("f1");
    leave();
    expect(navStore.get()).toMatchObject({ page: "sessions", projectId: null, detail: null });
  });

  it("keeps the sheets open for the page already shown", () => {
    navStore.set({ page: "review" });
    showFinding("f1");
    goTo("review");
    expect(navStore.get().detail).toEqual({ kind: "finding", id: "f1" });
  });

  it("opens Review with its preset and closes the project sheet and the details", () => {
    showProject("p1");
    showFinding("f1");
    openReview({ state: "all", categories: ["brokenLink"] });
    expect(navStore.get()).toMatchObject({
      page: "review",
      reviewPreset: { state: "all", categories: ["brokenLink"] },
      projectId: null,
      detail: null,
    });
  });
});
