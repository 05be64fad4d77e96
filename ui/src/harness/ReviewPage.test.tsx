import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Snapshot } from "../api/records";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { TooltipProvider } from "../shell/TooltipLabel";
import { finding, project, snapshot } from "../test-support/records";
import { ReviewPage } from "./ReviewPage";

const api = vi.hoisted(() => ({ validate: vi.fn(), unvalidate: vi.fn() }));
vi.mock("../api/api", () => ({ api }));
vi.mock("sonner", () => ({ toast: { success: vi.fn(), error: vi.fn() } }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  api.validate.mockReset();
  api.unvalidate.mockReset();
  navStore.set({ reviewPreset: null, detail: null });
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function show(snap: Snapshot) {
  act(() => appStore.set({ snapshot: snap, findings: new Map(snap.findings.map((f) => [f.id, f])) }));
  act(() =>
    root.render(
      <TooltipProvider>
        <ReviewPage />
      </TooltipProvider>,
    ),
  );
}

const byLabel = (label: string) => document.querySelector<HTMLElement>(`[aria-label="${label}"]`);
const radio = (group: string, text: string) =>
  [...byLabel(group)!.querySelectorAll<HTMLButtonElement>("[role=radio]")].find((b) =>
    b.textContent!.startsWith(text),
  )!;
const click = (element: HTMLElement) => act(async () => element.click());
const rows = () => [...container.querySelectorAll<HTMLElement>("[data-finding]")].map((row) => row.dataset.finding);
const toolbar = () => byLabel("Selected findings");
const buttonText = (text: string, scope: ParentNode = document) =>
  [...scope.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent!.trim().startsWith(text))!;

const projectScope = (projectId: string) => ({ kind: "project" as const, projectId });

const box = (id: string) => container.querySelector<HTMLInputElement>(`[data-finding="${id}"] input`)!;

describe("ReviewPage", () => {
  it("keeps selected rows a filter hides, counting them for nothing, and shows them selected again", async () => {
    show(snapshot({ findings: [finding("warn", { severity: "warning" }), finding("err", { severity: "error" })] }));
    expect(rows()).toEqual(["err", "warn"]);
    await click(box("warn"));
    expect(toolbar()!.textContent).toContain("1 selected");
    const all = byLabel("Select all in Harness") as HTMLInputElement;
    expect(all.indeterminate).toBe(true);

    await click(radio("Severity", "Error"));
    expect(rows()).toEqual(["err"]);
    expect(toolbar()).toBeNull();
    expect(all.checked).toBe(false);

    await click(radio("Severity", "Any"));
    expect(box("warn").checked).toBe(true);
    expect(toolbar()!.textContent).toContain("1 selected");
    await click(all);
    expect(toolbar()!.textContent).toContain("2 selected");
    expect(all.checked && !all.indeterminate).toBe(true);
  });

  it("follows the other filters in each option's count", async () => {
    show(
      snapshot({
        findings: [
          finding("a", { severity: "error" }),
          finding("b", { severity: "warning", review: "validated" }),
          finding("c", { severity: "warning", review: "changed" }),
        ],
      }),
    );
    const counts = (group: string) =>
      [...byLabel(group)!.querySelectorAll("[role=radio]")].map((b) => b.querySelector(".font-mono")?.textContent ?? "");
    expect(counts("Review state")).toEqual(["2", "1", "1", "3"]);
    expect(counts("Severity")).toEqual(["", "1", "1", "0"]);
    await click(radio("Severity", "Warning"));
    expect(counts("Review state")).toEqual(["1", "1", "1", "2"]);
    await click(radio("Review state", "All"));
    expect(counts("Severity")).toEqual(["", "1", "2", "0"]);
  });

  it("validates only the validatable findings and names how many must be fixed", async () => {
    const validatable = finding("ok", { category: "foreignEntry" });
    const mustFix = finding("fix", { category: "brokenLink", validatable: false });
    const snap = snapshot({ findings: [validatable, mustFix] });
    show(snap);
    await click(box("ok"));
    await click(box("fix"));
    expect(buttonText("Validate", toolbar()!).textContent).toBe("Validate1");
    await click(buttonText("Validate", toolbar()!));
    const dialog = document.querySelector<HTMLElement>("[role=dialog]")!;
    expect(dialog.querySelector("h2")!.textContent).toBe("Validate");
    expect(dialog.textContent).toContain("Flagged again if it changes. 1 must be fixed instead.");

    const note = dialog.querySelector("textarea")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(note, "   ");
      note.dispatchEvent(new Event("input", { bubbles: true }));
    });
    api.validate.mockResolvedValue({ ...snap, findings: [{ ...validatable, review: "validated" }, mustFix] });
    await click(buttonText("Validate", dialog.querySelector("div.flex-col-reverse")!));
    expect(api.validate).toHaveBeenCalledWith(["ok"], null);
    expect(document.querySelector("[role=dialog]")).toBeNull();
    expect(toolbar()).toBeNull();
  });

  it("applies a preset to every filter, opens every group, keeps the selection and clears the preset", async () => {
    show(
      snapshot({
        projects: [project("p", { name: "alpha" })],
        findings: [
          finding("g", { severity: "warning" }),
          finding("p1", { scope: projectScope("p"), review: "validated", category: "projectSkills" }),
        ],
      }),
    );
    await click(box("g"));
    await click(buttonText("Harness", container.querySelector('[data-group="global"]')!));
    expect(rows()).toEqual([]);
    await click(radio("Severity", "Warning"));

    act(() => navStore.set({ reviewPreset: { projectId: "p", state: "all" } }));
    expect(navStore.get().reviewPreset).toBeNull();
    expect(rows()).toEqual(["p1"]);
    expect(byLabel("Scope")).toBeNull();
    expect(radio("Severity", "Any").getAttribute("aria-checked")).toBe("true");
    expect(radio("Review state", "All").getAttribute("aria-checked")).toBe("true");

    await click(byLabel("Remove project filter alpha")!);
    expect(radio("Scope", "All").getAttribute("aria-checked")).toBe("true");
    expect(rows()).toEqual(["g", "p1"]);
    expect(box("g").checked).toBe(true);
  });

  it("shows the empty states in order", async () => {
    show(snapshot());
    expect(container.textContent).toContain("No findings");
    show(snapshot({ findings: [finding("v", { review: "validated" })] }));
    expect(container.textContent).toContain("All reviewed");
    await click(buttonText("Show validated", container));
    expect(rows()).toEqual(["v"]);
    await click(radio("Scope", "Foreign"));
    expect(container.textContent).toContain("Nothing matches these filters");
    await click(buttonText("Clear filters", container));
    expect(container.textContent).toContain("All reviewed");
  });
});
