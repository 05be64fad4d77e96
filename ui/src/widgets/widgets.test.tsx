import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../stores/app";
import { finding, item } from "../test-support/records";
import { ItemChip } from "./chips";
import { DialogContent, DialogRoot, DialogTitle } from "./DialogFrame";
import { initials } from "./initials";
import { SegmentedControl } from "./SegmentedControl";
import { OwnerBar } from "./status";
import { TooltipProvider } from "./TooltipLabel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});
const render = (node: React.ReactNode) => act(() => root.render(<TooltipProvider>{node}</TooltipProvider>));

describe("initials", () => {
  it.each([
    ["velorin-app", "VA"],
    ["my project_name", "MP"],
    ["web.site.io", "WS"],
    ["velorin", "Ve"],
    ["x", "X"],
    ["éa", "Éa"],
    ["--_. ", "?"],
    ["", "?"],
  ])("of %j is %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});

describe("OwnerBar", () => {
  it("is an empty bar named Empty when every count is 0", () => {
    render(<OwnerBar counts={{ velorin: 0, project: 0, thirdParty: 0, unknown: 0 }} />);
    const bar = container.querySelector("[role=img]")!;
    expect(bar.getAttribute("aria-label")).toBe("Empty");
    expect(bar.querySelectorAll("[data-segment]")).toHaveLength(0);
  });

  it("names and sizes only the owners that have items, in owner order", () => {
    render(<OwnerBar counts={{ velorin: 0, project: 1, thirdParty: 3, unknown: 0 }} />);
    const bar = container.querySelector("[role=img]")!;
    expect(bar.getAttribute("aria-label")).toBe("Project 1, Third party 3");
    const widths = [...bar.querySelectorAll<HTMLElement>("[data-segment]")].map((s) => [s.dataset.segment, s.style.width]);
    expect(widths).toEqual([
      ["project", "25%"],
      ["thirdParty", "75%"],
    ]);
  });
});

describe("SegmentedControl", () => {
  it("shows a count of 0, nothing for an option without one, and never empties", () => {
    const onChange = vi.fn();
    render(
      <SegmentedControl
        value="open"
        onChange={onChange}
        ariaLabel="Review state"
        options={[
          { value: "open", label: "To review", count: 0 },
          { value: "all", label: "All" },
        ]}
      />,
    );
    const [open, all] = container.querySelectorAll("button");
    expect(open.textContent).toBe("To review0");
    expect(all.textContent).toBe("All");
    act(() => open.click());
    expect(onChange).not.toHaveBeenCalled();
    act(() => all.click());
    expect(onChange).toHaveBeenCalledWith("all");
  });
});

describe("ItemChip", () => {
  it("shows no review dot for an item without findings", () => {
    render(<ItemChip item={item("review-skill")} />);
    expect(container.textContent).toBe("review-skill");
    expect(container.querySelector(".rounded-full")).toBeNull();
  });

  it("marks the item with the worst rank of its findings", () => {
    const findings = [finding("a", { review: "validated" }), finding("b", { review: "changed" })];
    act(() => appStore.set({ findings: new Map(findings.map((f) => [f.id, f])) }));
    render(<ItemChip item={item("review-skill", { findingIds: ["a", "b", "gone"] })} />);
    const dot = container.querySelector(".rounded-full")!;
    expect(dot.className).toContain("bg-warn");
    act(() => appStore.set({ findings: new Map() }));
  });
});

describe("DialogContent", () => {
  // The frame gives the focus back once the dialog's closing has settled.
  const closed = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
  const dialog = (open: boolean) => (
    <DialogRoot open={open}>
      <DialogContent>
        <DialogTitle>Dialog</DialogTitle>
        <button type="button">Inside</button>
      </DialogContent>
    </DialogRoot>
  );

  // A field outside the dialog (a terminal's text area, say), the button
  // that opens the dialog and another field, beside the drawn components.
  const outside = document.createElement("div");
  beforeEach(() => document.body.append(outside));
  afterEach(() => outside.replaceChildren());
  function page() {
    const field = document.createElement("textarea");
    const opener = document.createElement("button");
    const other = document.createElement("input");
    outside.replaceChildren(field, opener, other);
    return { field, opener, other };
  }

  // What the user does before the dialog opens, after the focus was on
  // `field` (or on nothing): nothing more (the dialog opens from an event),
  // a click on the opener (which takes the focus), or a key that moves the
  // focus to the opener.
  const before = {
    event: (_: ReturnType<typeof page>) => {},
    click: ({ opener }: ReturnType<typeof page>) => {
      opener.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      opener.focus();
      opener.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    },
    key: ({ opener }: ReturnType<typeof page>) => {
      opener.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      opener.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
      opener.focus();
    },
  };

  it.each([
    ["the field typed in", "opened by an event", true, "event", "field"],
    ["the field typed in", "opened by a click on a button", true, "click", "field"],
    ["the button", "opened from the keyboard on it", true, "key", "opener"],
    ["nothing", "opened by a click on a button while no field had the focus", false, "click", "body"],
  ] as const)("gives the keyboard back to %s when %s", async (_, _how, typed, how, holder) => {
    const elements = page();
    if (typed) elements.field.focus();
    act(() => before[how](elements));
    render(dialog(true));
    expect(document.activeElement?.textContent).toBe("Inside");
    render(dialog(false));
    await closed();
    expect(document.activeElement).toBe(holder === "body" ? document.body : elements[holder]);
  });

  it("leaves the focus where something else took it, and gives nothing back that is gone", async () => {
    const { field, other } = page();
    field.focus();
    render(dialog(true));
    // Something takes the focus from the dialog's closing (a terminal that
    // connected meanwhile, say).
    render(dialog(false));
    other.focus();
    await closed();
    expect(document.activeElement).toBe(other);

    field.focus();
    render(dialog(true));
    field.remove();
    render(dialog(false));
    await closed();
    expect(document.activeElement).toBe(document.body);
  });
});
