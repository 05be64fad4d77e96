import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Snapshot } from "../api/records";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { TooltipProvider } from "../shell/TooltipLabel";
import { finding, foreignTool, host, item, project, snapshot } from "../test-support/records";
import { ForeignPage } from "./ForeignPage";
import { LoadsHere } from "./LoadsHere";
import { ProjectsPage } from "./ProjectsPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  navStore.set({ page: "projects", reviewPreset: null, detail: null, projectId: null });
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function show(snap: Snapshot, node: React.ReactNode) {
  act(() => appStore.set({ snapshot: snap, findings: new Map(snap.findings.map((f) => [f.id, f])) }));
  act(() => root.render(<TooltipProvider>{node}</TooltipProvider>));
}

describe("ProjectsPage", () => {
  it("counts a facet's validated finding and opens Review with every state", async () => {
    const done = finding("p|projectSkills|x", {
      scope: { kind: "project", projectId: "p" },
      category: "projectSkills",
      review: "validated",
    });
    show(snapshot({ projects: [project("p", { name: "alpha" })], findings: [done] }), <ProjectsPage />);
    const cell = container.querySelector<HTMLButtonElement>('[aria-label="alpha · Skills: 1 finding"]')!;
    expect(cell.textContent).toBe("1");
    expect(cell.dataset.rank).toBe("validated");
    await act(async () => cell.click());
    expect(navStore.get()).toMatchObject({
      page: "review",
      reviewPreset: { projectId: "p", categories: ["projectSkills", "nameClash"], state: "all" },
    });
  });

  it("says what the search missed and clears it", async () => {
    show(snapshot({ projects: [project("p", { name: "alpha" })] }), <ProjectsPage />);
    const input = container.querySelector<HTMLInputElement>('input[aria-label="Search projects"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, " zzz ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(container.textContent).toContain("No project matches “zzz”");
    expect(container.querySelector("thead")).not.toBeNull();
  });
});

describe("LoadsHere", () => {
  const hosts = [host("claude"), host("codex")];
  const options = () =>
    [...container.querySelectorAll('[aria-label="Host"] [role=radio]')].map((b) => b.textContent);

  it("offers Not loaded only while some item no agent loads exists", () => {
    const loaded = project("p", { items: [item("a", { visibleTo: ["claude"] })] });
    show(snapshot({ hosts }), <LoadsHere project={loaded} snapshot={snapshot({ hosts })} />);
    expect(options()).toEqual(["Claude Code1", "Codex0"]);
    const mixed = project("p", { items: [item("a", { visibleTo: ["claude"] }), item("b")] });
    show(snapshot({ hosts }), <LoadsHere project={mixed} snapshot={snapshot({ hosts })} />);
    expect(options()).toEqual(["Claude Code1", "Codex0", "Not loaded1"]);
  });

  it("says No project harness without hosts or items", () => {
    show(snapshot(), <LoadsHere project={project("p")} snapshot={snapshot()} />);
    expect(container.textContent).toContain("No project harness");
  });
});

describe("ForeignPage", () => {
  it("titles unattributed entries Source not identified, after the named ones, and counts in words", () => {
    const snap = snapshot({
      hosts: [
        host("claude", {
          items: [
            item("u", { name: "mystery", owner: "unknown" }),
            item("t", { name: "tool", owner: "thirdParty", ownerLabel: "Acme" }),
          ],
        }),
      ],
      foreignTools: [foreignTool("cursor", { name: "Cursor" })],
    });
    show(snap, <ForeignPage />);
    const titles = [...container.querySelectorAll("[data-source] > button")].map(
      (b) => b.querySelector("span span")!.textContent,
    );
    expect(titles).toEqual(["Acme", "Source not identified"]);
    expect(container.textContent).toContain("2 elements in Claude Code");
    expect(container.textContent).toContain("1 folder of other agent tools");
    const row = container.querySelector('[data-tool="cursor"]')!;
    expect(row.textContent).toContain("No harness files");
    expect([...row.querySelectorAll("td")].slice(2).map((td) => td.textContent)).toEqual(["—", "—"]);
  });
});
