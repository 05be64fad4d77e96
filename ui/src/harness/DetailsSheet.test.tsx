import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Finding, Snapshot } from "../api/records";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { finding, host, snapshot, tool } from "../test-support/records";
import { DetailsSheet } from "./DetailsSheet";
import { FileViewer } from "./FileViewer";
import { PageWithViewer } from "./PageWithViewer";
import { RemovalDialog } from "./RemovalDialog";
import { pagePerTest } from "../test-support/page-driver";
import { startFocusWatch } from "../widgets/focusWatch";

const api = vi.hoisted(() => ({ readText: vi.fn(), planRemoval: vi.fn(), remove: vi.fn(), reveal: vi.fn() }));
vi.mock("../api/api", () => ({ api }));
vi.mock("sonner", () => ({ toast: { success: vi.fn(), error: vi.fn() } }));

beforeEach(() => {
  for (const mock of Object.values(api)) mock.mockReset();
  navStore.set({ detail: null, previewPath: null });
});
const page = pagePerTest();

const { render } = page;
function adopt(snap: Snapshot) {
  act(() => appStore.set({ snapshot: snap, findings: new Map(snap.findings.map((f) => [f.id, f])) }));
}
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
const sheet = () => document.querySelector<HTMLElement>("[role=dialog]");
const escape = () =>
  act(async () => {
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
  });

describe("the details sheet and the viewer", () => {
  it("close on Escape one at a time, the sheet first", async () => {
    api.readText.mockReturnValue(new Promise(() => {}));
    adopt(snapshot({ findings: [finding("f", { title: "A finding" })] }));
    render(
      <>
        <PageWithViewer>
          <div />
        </PageWithViewer>
        <DetailsSheet />
      </>,
    );
    act(() => navStore.set({ detail: { kind: "finding", id: "f" }, previewPath: "/home/me/a.md" }));
    expect(sheet()!.textContent).toContain("A finding");
    expect(document.querySelector("[data-viewer]")).not.toBeNull();

    await escape();
    expect(navStore.get().detail).toBeNull();
    expect(navStore.get().previewPath).toBe("/home/me/a.md");
    await escape();
    expect(navStore.get().previewPath).toBeNull();
  });

  it("lets F6 reach the viewer opened beside the sheet, and come back", async () => {
    api.readText.mockReturnValue(new Promise(() => {}));
    const stop = startFocusWatch();
    try {
      adopt(snapshot({ findings: [finding("f", { title: "A finding" })] }));
      render(
        <>
          <PageWithViewer covered>
            <div />
          </PageWithViewer>
          <DetailsSheet />
        </>,
      );
      act(() => navStore.set({ detail: { kind: "finding", id: "f" }, previewPath: "/home/me/CLAUDE.md" }));
      const f6 = () =>
        act(() => {
          (document.activeElement ?? document.body).dispatchEvent(
            new KeyboardEvent("keydown", { key: "F6", bubbles: true, cancelable: true }),
          );
        });
      act(() => sheet()!.focus());
      f6();
      expect(document.activeElement?.closest("[data-viewer]")).not.toBeNull();
      f6();
      expect(sheet()!.contains(document.activeElement)).toBe(true);
      // With the sheet closed, the viewer is still one of the regions.
      await escape();
      expect(navStore.get().detail).toBeNull();
      act(() => (document.activeElement as HTMLElement | null)?.blur());
      f6();
      expect(document.activeElement?.closest("[data-viewer]")).not.toBeNull();
    } finally {
      stop();
    }
  });

  it("shows Not in the last scan when the finding is gone", () => {
    adopt(snapshot());
    render(<DetailsSheet />);
    act(() => navStore.set({ detail: { kind: "finding", id: "gone" } }));
    expect(sheet()!.textContent).toContain("Not in the last scan");
    expect(sheet()!.textContent).toContain("Resolved or moved since.");
  });

  it("shows an agent's tool: its status badge, its CLI facts and its update button", () => {
    const claude = host("claude", {
      tool: tool({ version: "2.0.0", latest: "2.1.0", updateAvailable: true, canUpdate: true }),
    });
    adopt(snapshot({ hosts: [claude] }));
    render(<DetailsSheet />);
    act(() => navStore.set({ detail: { kind: "host", host: "claude" } }));
    const text = sheet()!.textContent!;
    expect(text).toContain("CLI");
    expect(text).toContain("2.0.0 → 2.1.0");
    const buttons = [...sheet()!.querySelectorAll("button")].map((b) => b.textContent!.trim());
    expect(buttons).toEqual(expect.arrayContaining(["Harness", "Check for updates", "Update"]));
  });

  it.each<[string, Partial<Finding>, string[], boolean]>([
    ["validated", { review: "validated", validatedAt: "2026-01-01T00:00:00Z" }, ["Unvalidate"], false],
    ["changed", { review: "changed", validatedAt: "2026-01-01T00:00:00Z" }, ["Unvalidate", "Validate again"], false],
    ["unreviewed", {}, ["Validate"], false],
    ["must be fixed", { validatable: false, category: "brokenLink" }, [], true],
  ])("offers the right review buttons for a %s finding", (_, change, buttons, fixText) => {
    adopt(snapshot({ findings: [finding("f", change)] }));
    render(<DetailsSheet />);
    act(() => navStore.set({ detail: { kind: "finding", id: "f" } }));
    const footer = sheet()!.querySelector(".border-t:last-of-type")!;
    const shown = [...footer.querySelectorAll("button")].map((b) => b.textContent!.trim());
    expect(shown).toEqual(buttons);
    expect(sheet()!.textContent!.includes("Needs a fix; it cannot be validated")).toBe(fixText);
  });
});

describe("PageWithViewer", () => {
  it("reopens the viewer at the width it was last given", async () => {
    api.readText.mockReturnValue(new Promise(() => {}));
    adopt(snapshot());
    render(
      <PageWithViewer>
        <div />
      </PageWithViewer>,
    );
    act(() => navStore.set({ previewPath: "/home/me/a.md" }));
    const handle = () => page.container.querySelector<HTMLElement>("[role=separator]")!;
    const start = Number(handle().getAttribute("aria-valuenow"));
    for (let i = 0; i < 3; i++) {
      await act(async () => {
        handle().dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
      });
    }
    expect(Number(handle().getAttribute("aria-valuenow"))).toBe(start + 48);
    act(() => navStore.set({ previewPath: null }));
    expect(document.documentElement.style.getPropertyValue("--viewer-inset")).toBe("0px");
    act(() => navStore.set({ previewPath: "/home/me/b.md" }));
    expect(Number(handle().getAttribute("aria-valuenow"))).toBe(start + 48);
  });
});

describe("FileViewer", () => {
  it("drops a reply for a path no longer shown", async () => {
    adopt(snapshot());
    const first = deferred<string>();
    const second = deferred<string>();
    api.readText.mockReturnValueOnce(first.promise).mockReturnValueOnce(second.promise);
    render(<FileViewer path="/home/me/a.md" />);
    expect(page.container.querySelector("[data-placeholder]")!.children).toHaveLength(8);
    render(<FileViewer path="/home/me/b.md" />);
    await act(async () => second.resolve("bee\n"));
    await act(async () => first.resolve("ay\n"));
    expect(page.container.querySelector("[data-line='1']")!.textContent).toBe("1bee");
    expect(page.container.querySelectorAll("[data-line]")).toHaveLength(1);
  });

  it("shows the core's error text, and text as text", async () => {
    adopt(snapshot());
    api.readText.mockRejectedValueOnce("/home/me/a.bin is a binary file");
    render(<FileViewer path="/home/me/a.bin" />);
    await act(async () => {});
    expect(page.container.textContent).toContain("Could not read the file");
    expect(page.container.textContent).toContain("/home/me/a.bin is a binary file");

    api.readText.mockResolvedValueOnce('<img src=x onerror="alert(1)">');
    render(<FileViewer path="/home/me/page.html" />);
    await act(async () => {});
    expect(page.container.querySelector("img")).toBeNull();
    expect(page.container.textContent).toContain('<img src=x onerror="alert(1)">');
  });

  it("says an empty file is empty", async () => {
    adopt(snapshot());
    api.readText.mockResolvedValueOnce("");
    render(<FileViewer path="/home/me/empty.txt" />);
    await act(async () => {});
    expect(page.container.textContent).toContain("This file is empty");
  });
});

describe("RemovalDialog", () => {
  const removal = { kind: "trash" as const, path: "/home/me/.claude/skills/old" };

  it("leaves Remove disabled when planning fails, with the core's text", async () => {
    api.planRemoval.mockRejectedValueOnce("Velorin does not offer this removal (any more); scan again");
    render(<RemovalDialog removal={removal} open onOpenChange={() => {}} />);
    await act(async () => {});
    const dialog = sheet()!;
    expect(dialog.querySelector("h2")!.textContent).toBe("Remove old?");
    expect(dialog.textContent).toContain("Cannot remove");
    expect(dialog.textContent).toContain("scan again");
    const remove = [...dialog.querySelectorAll("button")].find((b) => b.textContent === "Remove")!;
    expect(remove.disabled).toBe(true);
  });

  it("sends the plan's own removal and closes after it", async () => {
    const planned = { ...removal, path: "/home/me/.claude/skills/old-canonical" };
    api.planRemoval.mockResolvedValueOnce({ removal: planned, summary: "Move old to the Trash", changes: [], recovery: "Trash" });
    api.remove.mockResolvedValueOnce(snapshot());
    const onOpenChange = vi.fn();
    const onDone = vi.fn();
    render(<RemovalDialog removal={removal} open onOpenChange={onOpenChange} onDone={onDone} />);
    await act(async () => {});
    const remove = [...sheet()!.querySelectorAll("button")].find((b) => b.textContent === "Remove")!;
    expect(sheet()!.textContent).toContain("Recovery: Trash");
    await act(async () => remove.click());
    expect(api.remove).toHaveBeenCalledWith(planned);
    expect(onOpenChange).toHaveBeenCalledWith(false);
    expect(onDone).toHaveBeenCalled();
  });

  it("drops a plan that arrives after the removal changed", async () => {
    const late = deferred<unknown>();
    api.planRemoval.mockReturnValueOnce(late.promise).mockReturnValueOnce(new Promise(() => {}));
    render(<RemovalDialog removal={removal} open onOpenChange={() => {}} />);
    render(<RemovalDialog removal={{ kind: "trash", path: "/home/me/other" }} open onOpenChange={() => {}} />);
    await act(async () =>
      late.resolve({ removal, summary: "Move old to the Trash", changes: [], recovery: "Trash" }),
    );
    expect(sheet()!.textContent).not.toContain("Move old to the Trash");
    expect(sheet()!.querySelector("[role=status]")).not.toBeNull();
  });
});
