// The long lists of the pages draw a screenful of rows and a few more,
// whatever the list's length, and a row far down is drawn once the page is
// scrolled to it, with its place in the whole list for screen readers.
import { act, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Snapshot } from "../api/records";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { finding, host, item, project, snapshot } from "../test-support/records";
import { pagePerTest } from "../test-support/page-driver";
import { PageScrollContext } from "../widgets/pageScroll";
import { ForeignPage } from "./ForeignPage";
import { HarnessPage } from "./HarnessPage";
import { ProjectsPage } from "./ProjectsPage";
import { ReviewPage } from "./ReviewPage";

const ROWS = 2000;
const VIEW_HEIGHT = 600;
const ROW_HEIGHT = 40;
// A screenful is 15 rows; the rest of the bound is the rows drawn beyond
// the view's edges and a group's header or two.
const MOST_DRAWN = 60;

// This document has no layout. The stand-in: the page scrolls in the
// page's container, which shows VIEW_HEIGHT pixels, every element is
// ROW_HEIGHT pixels high, and the list starts at the top of the scrolled
// content, which moves up as the container scrolls.
const page = pagePerTest();
const stubbed = ["offsetHeight", "getBoundingClientRect"] as const;
const saved = new Map<string, PropertyDescriptor | undefined>();
beforeEach(() => {
  navStore.set({ page: "projects", reviewPreset: null, detail: null, projectId: null });
  for (const name of stubbed) saved.set(name, Object.getOwnPropertyDescriptor(HTMLElement.prototype, name));
  Object.defineProperty(HTMLElement.prototype, "offsetHeight", { configurable: true, get: () => ROW_HEIGHT });
  Object.defineProperty(HTMLElement.prototype, "getBoundingClientRect", {
    configurable: true,
    value(this: HTMLElement) {
      const scroller = page.container;
      const top = this !== scroller && scroller.contains(this) ? -scroller.scrollTop : 0;
      return DOMRect.fromRect({ x: 0, y: top, width: 1000, height: ROW_HEIGHT });
    },
  });
  Object.defineProperty(page.container, "clientHeight", { configurable: true, value: VIEW_HEIGHT });
  Object.defineProperty(page.container, "scrollHeight", { configurable: true, value: (ROWS + 50) * ROW_HEIGHT });
});
afterEach(() => {
  for (const name of stubbed) {
    const descriptor = saved.get(name);
    if (descriptor) Object.defineProperty(HTMLElement.prototype, name, descriptor);
    else delete (HTMLElement.prototype as unknown as Record<string, unknown>)[name];
  }
});
const numbered = (prefix: string, i: number) => `${prefix}${String(i).padStart(4, "0")}`;
const range = (count: number) => Array.from({ length: count }, (_, i) => i);

interface Case {
  name: string;
  snapshot: () => Snapshot;
  page: ReactNode;
  rows: string;
  target: string;
  // The target's row among the list's rows (a group's header is a row).
  position: number;
  // The target's place in its list, as a screen reader is told it.
  place: (row: Element) => unknown;
  expected: unknown;
}

const cases: Case[] = [
  {
    name: "Projects",
    snapshot: () => snapshot({ projects: range(ROWS).map((i) => project(numbered("p", i))) }),
    page: <ProjectsPage />,
    rows: "tr[data-project]",
    target: '[data-project="p1500"]',
    position: 1500,
    place: (row) => [row.getAttribute("aria-rowindex"), row.closest("table")!.getAttribute("aria-rowcount")],
    expected: ["1502", String(ROWS + 1)],
  },
  {
    name: "Review",
    snapshot: () =>
      snapshot({
        findings: range(ROWS).map((i) => finding(numbered("f", i), { title: numbered("f", i) })),
      }),
    page: <ReviewPage />,
    rows: "[data-finding]",
    target: '[data-finding="f1500"]',
    position: 1501,
    place: (row) => [row.getAttribute("aria-posinset"), row.getAttribute("aria-setsize"), row.parentElement!.tagName],
    expected: ["1501", String(ROWS), "UL"],
  },
  {
    name: "Harness",
    snapshot: () =>
      snapshot({ hosts: [host("claude", { items: range(ROWS).map((i) => item(numbered("s", i))) })] }),
    page: <HarnessPage />,
    rows: "tr[data-entry]",
    target: "tr[data-entry*='s1500']",
    position: 1500,
    place: (row) => row.getAttribute("aria-rowindex"),
    expected: "1502",
  },
  {
    name: "Harness machine-wide findings",
    snapshot: () => snapshot({ findings: range(ROWS).map((i) => finding(numbered("f", i))) }),
    page: <HarnessPage />,
    rows: "[role=listitem][aria-posinset]",
    target: '[role=listitem][aria-posinset="1501"]',
    position: 1500,
    place: (row) => [row.textContent?.includes("f1500"), row.getAttribute("aria-setsize")],
    expected: [true, String(ROWS)],
  },
  {
    name: "Foreign",
    snapshot: () =>
      snapshot({
        findings: range(ROWS).map((i) =>
          finding(numbered("f", i), { category: "foreignHarness", title: numbered("f", i) }),
        ),
      }),
    page: <ForeignPage />,
    rows: "[data-finding]",
    target: '[data-finding="f1500"]',
    position: 1500,
    place: (row) => [row.getAttribute("aria-posinset"), row.getAttribute("aria-setsize")],
    expected: ["1501", String(ROWS)],
  },
];

describe.each(cases)("the $name page with 2,000 rows", (example) => {
  // A page of 2,000 rows takes a while to set up on a loaded machine.
  it("draws a bounded number of rows and the one scrolled to", { timeout: 60000 }, () => {
    const snap = example.snapshot();
    act(() => appStore.set({ snapshot: snap, findings: new Map(snap.findings.map((f) => [f.id, f])) }));
    const scroller = page.container;
    page.render(<PageScrollContext value={scroller}>{example.page}</PageScrollContext>);
    const drawn = () => page.container.querySelectorAll(example.rows).length;
    expect(drawn()).toBeGreaterThan(0);
    expect(drawn()).toBeLessThanOrEqual(MOST_DRAWN);
    expect(page.container.querySelector(example.target)).toBeNull();

    // Scrolled towards the row, as a user would, until it is drawn: the
    // rows not drawn yet count with the page's estimate of their height.
    const drawnIndexes = () =>
      [...page.container.querySelectorAll<HTMLElement>("[data-index]")].map((row) => Number(row.dataset.index));
    for (let tries = 0; tries < 20 && !page.container.querySelector(example.target); tries++) {
      const indexes = drawnIndexes();
      const middle = (Math.min(...indexes) + Math.max(...indexes)) / 2;
      act(() => {
        scroller.scrollTop = Math.max(0, scroller.scrollTop + (example.position - middle) * ROW_HEIGHT);
        scroller.dispatchEvent(new Event("scroll"));
      });
      expect(drawn()).toBeLessThanOrEqual(MOST_DRAWN);
    }
    const row = page.container.querySelector(example.target);
    expect(row).not.toBeNull();
    expect(example.place(row!)).toEqual(example.expected);
  });
});
