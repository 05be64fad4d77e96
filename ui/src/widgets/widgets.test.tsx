import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { appStore } from "../stores/app";
import { finding, item } from "../test-support/records";
import { ItemChip } from "./chips";
import { DialogContent, DialogRoot, DialogTitle } from "./DialogFrame";
import { startFocusWatch } from "./focusWatch";
import { initials } from "./initials";
import { pathTails } from "./PathTail";
import { SegmentedControl } from "./SegmentedControl";
import { OwnerBar } from "./status";
import { TooltipLabel, TooltipProvider } from "./TooltipLabel";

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

describe("pathTails", () => {
  it.each([
    ["/home/me/work/velorin", ["/home/me/work/velorin", "…/me/work/velorin", "…/work/velorin", "…/velorin"]],
    ["/", ["/"]],
    ["/srv", ["/srv"]],
    ["work/velorin", ["work/velorin", "…/velorin"]],
    ["/home/me/", ["/home/me/", "…/me/"]],
  ])("shortens %j from the left by whole names", (path, expected) => {
    expect(pathTails(path)).toEqual(expected);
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
  // The page's focus watch, which knows the last pointer press.
  let stopWatching = () => {};
  beforeEach(() => {
    document.body.append(outside);
    stopWatching = startFocusWatch();
  });
  afterEach(() => {
    stopWatching();
    outside.replaceChildren();
  });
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
    // WebKit leaves a clicked button unfocused.
    clickUnfocused: ({ opener }: ReturnType<typeof page>) => {
      opener.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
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
    ["the button", "opened by a click on it while no field had the focus", false, "click", "opener"],
    ["the button", "opened by a click on it that left the focus on nothing", false, "clickUnfocused", "opener"],
    ["the field typed in", "opened by a click that left the focus there", true, "clickUnfocused", "field"],
  ] as const)("gives the keyboard back to %s when %s", async (_, _how, typed, how, holder) => {
    const elements = page();
    if (typed) elements.field.focus();
    act(() => before[how](elements));
    render(dialog(true));
    expect(document.activeElement?.textContent).toBe("Inside");
    render(dialog(false));
    await closed();
    expect(document.activeElement).toBe(elements[holder]);
  });

  it("gives the keyboard back to a clicked button without opening its tooltip", async () => {
    const withTooltip = (open: boolean) => (
      <>
        <TooltipLabel text="Opens the dialog">
          <button type="button">Opener</button>
        </TooltipLabel>
        {dialog(open)}
      </>
    );
    render(withTooltip(false));
    const opener = [...container.querySelectorAll("button")].find((button) => button.textContent === "Opener")!;
    act(() => {
      opener.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      opener.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
      opener.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    render(withTooltip(true));
    render(withTooltip(false));
    await closed();
    expect(document.activeElement).toBe(opener);
    expect(opener.getAttribute("data-state")).toBe("closed");
    expect(document.querySelector('[role="tooltip"]')).toBeNull();
    // Reached by the keyboard, it shows its tooltip as before.
    act(() => opener.blur());
    act(() => opener.focus());
    expect(opener.getAttribute("data-state")).not.toBe("closed");
  });

  it("gives the keyboard to the control before a bar that went with its opener", async () => {
    const { opener, other } = page();
    const bar = document.createElement("div");
    const validate = document.createElement("button");
    bar.append(validate);
    outside.insertBefore(bar, other);
    act(() => {
      validate.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      validate.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    render(dialog(true));
    bar.remove();
    render(dialog(false));
    await closed();
    // The field, the opener, [the bar], the other field: the opener came before.
    expect(document.activeElement).toBe(opener);
  });

  // A list of rows (as the long lists draw them) with two buttons a row;
  // the dialog opens from the second button of row `from`; meanwhile the
  // row `removed` goes, and the rows after it move up one place.
  it.each([
    ["the same button of the row that took its place", 1, 1, "c1"],
    ["the same button of the row before when the last row went", 2, 2, "b1"],
    ["its own button when another row went", 2, 0, "c1"],
  ])("gives the keyboard to %s", async (_, from, removed, expected) => {
    const list = document.createElement("div");
    list.setAttribute("data-rows", "");
    const rows = ["a", "b", "c"].map((name, index) => {
      const row = document.createElement("div");
      row.dataset.index = String(index);
      for (const n of [0, 1]) {
        const button = document.createElement("button");
        button.id = `${name}${n}`;
        row.append(button);
      }
      return row;
    });
    list.append(...rows);
    outside.replaceChildren(list);
    const opener = rows[from].querySelectorAll("button")[1];
    act(() => {
      opener.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      opener.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    });
    render(dialog(true));
    rows[removed].remove();
    rows.slice(removed + 1).forEach((row, n) => (row.dataset.index = String(removed + n)));
    render(dialog(false));
    await closed();
    expect(document.activeElement?.id).toBe(expected);
  });

  it("leaves the focus where something else took it, and gives the place of what is gone", async () => {
    const { field, opener, other } = page();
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
    // The first control where the field was.
    expect(document.activeElement).toBe(opener);
  });
});
