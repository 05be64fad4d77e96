import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Button } from "./Button";
import { keyboardHolder, startFocusWatch } from "./focusWatch";
import { clearBand, scrollNeeded } from "./reveal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let stopWatching = () => {};
beforeEach(() => {
  stopWatching = startFocusWatch();
});
afterEach(() => {
  stopWatching();
  document.body.replaceChildren();
});

const byId = (id: string) => document.getElementById(id) as HTMLElement;
const activeId = () => (document.activeElement === document.body ? "body" : document.activeElement?.id);
// The watch measures where the keyboard is once the focus settled, and
// hears of removed elements after the change.
const settled = () => act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));

// A list of rows as the long lists draw them: rows a, b, c with the
// controls 0 and 1 each (the first of the Unlink kind when asked).
const rows = (removesRow = false) => `
  <div data-rows="">
    ${["a", "b", "c"]
      .map(
        (name, index) =>
          `<div data-index="${index}" id="row-${name}"><button id="${name}0">${name}</button><button id="${name}1"${
            removesRow ? " data-removes-row" : ""
          }>remove ${name}</button></div>`,
      )
      .join("")}
  </div>`;
// Removes row `name` and numbers the rows after it one place up, as the
// list draws them after its item went.
const removeRow = (name: string) => {
  byId(`row-${name}`).remove();
  document.querySelectorAll<HTMLElement>("[data-index]").forEach((row, index) => (row.dataset.index = String(index)));
};

describe("the element standing for the keyboard's lost holder", () => {
  it.each([
    {
      what: "the entry drawn anew in its stead (the sidebar folding)",
      page: '<nav><button id="old" data-focus-key="overview">Overview</button><button id="other">Other</button></nav>',
      holder: "old",
      change: () => {
        const entry = document.createElement("button");
        entry.id = "new";
        entry.dataset.focusKey = "overview";
        byId("old").replaceWith(entry);
      },
      expected: "new",
    },
    {
      what: "the same control of the row now standing at its place",
      page: rows(),
      holder: "b0",
      change: () => removeRow("b"),
      expected: "c0",
    },
    {
      what: "the same control of the row before when the last row went",
      page: rows(),
      holder: "c1",
      change: () => removeRow("c"),
      expected: "b1",
    },
    {
      what: "the first control of the next row when the holder removed its own row (Unlink)",
      page: rows(true),
      holder: "b1",
      change: () => removeRow("b"),
      expected: "c0",
    },
    {
      what: "its group's first control (Resume in End's place)",
      page: '<div data-keyboard-group=""><button id="end">End</button><button id="remove">Remove</button></div>',
      holder: "end",
      change: () => {
        const resume = document.createElement("button");
        resume.id = "resume";
        byId("end").replaceWith(resume);
      },
      expected: "resume",
    },
    {
      what: "the control before it in the part of the page still there, not one beyond it",
      page: '<header><button id="title">Title</button></header><section id="page"><button id="first">First</button><div id="bar"><button id="validate">Validate</button></div><button id="last">Last</button></section>',
      holder: "validate",
      change: () => byId("bar").remove(),
      expected: "first",
    },
    {
      what: "where the keyboard was before it came into a region that went with it (the selection's bar's Clear)",
      page: `<main data-region="page">${rows()}<div data-region="selection" id="bar"><button id="clear">Clear</button></div></main>`,
      from: "a0",
      holder: "clear",
      change: () => byId("bar").remove(),
      expected: "a0",
    },
    {
      what: "the row standing where the keyboard came from, when that row went too (validated by the bar)",
      page: `<main data-region="page">${rows()}<div data-region="selection" id="bar"><button id="clear">Validate</button></div></main>`,
      from: "b0",
      holder: "clear",
      change: () => {
        byId("bar").remove();
        removeRow("b");
      },
      expected: "c0",
    },
    {
      what: "an open sheet itself for a control whose replacement would undo its act (Validate, then Unvalidate)",
      page: '<div role="dialog" data-region="sheet" tabindex="-1" id="sheet"><p id="end"><button id="validate" data-focus-key="v" data-hands-to-region="">Validate</button></p></div>',
      holder: "validate",
      change: () => {
        const unvalidate = document.createElement("button");
        unvalidate.id = "unvalidate";
        unvalidate.dataset.focusKey = "v";
        byId("validate").replaceWith(unvalidate);
      },
      expected: "sheet",
    },
    {
      what: "the control drawn in its stead in an open sheet (Unvalidate, then Validate)",
      page: '<div role="dialog" data-region="sheet" tabindex="-1"><p><button id="other">Other</button><button id="unvalidate" data-focus-key="v">Unvalidate</button></p></div>',
      holder: "unvalidate",
      change: () => {
        const validate = document.createElement("button");
        validate.id = "validate";
        validate.dataset.focusKey = "v";
        byId("unvalidate").replaceWith(validate);
      },
      expected: "validate",
    },
  ])("is $what", async ({ page, from, holder, change, expected }: { page: string; from?: string; holder: string; change: () => void; expected: string }) => {
    document.body.innerHTML = page;
    if (from) {
      byId(from).focus();
      await settled();
    }
    byId(holder).focus();
    await settled();
    change();
    await settled();
    expect(activeId()).toBe(expected);
  });

  it("is not chosen while a dialog is open: the dialog gives the keyboard back itself", async () => {
    document.body.innerHTML = `${rows()}<div role="dialog"><button id="answer">Yes</button></div>`;
    byId("b0").focus();
    await settled();
    removeRow("b");
    await settled();
    expect(activeId()).toBe("body");
  });
});

describe("a control that disables itself while it works", () => {
  let root: Root;
  let container: HTMLDivElement;
  beforeEach(() => {
    container = document.createElement("div");
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => act(() => root.unmount()));

  let clicks = 0;
  const draw = (disabled: boolean) =>
    act(() =>
      root.render(
        <>
          <Button disabled={disabled} onClick={() => clicks++}>
            Refresh
          </Button>
          <button type="button" id="next">
            Next
          </button>
        </>,
      ),
    );
  const refresh = () => container.querySelector("button") as HTMLButtonElement;

  it.each([
    ["keeps the keyboard, only saying it is disabled, until the keyboard leaves", true],
    ["is plainly disabled when the keyboard is elsewhere", false],
  ])("%s", (_, focused) => {
    clicks = 0;
    draw(false);
    if (focused) act(() => refresh().focus());
    draw(true);
    expect(refresh().disabled).toBe(!focused);
    expect(refresh().getAttribute("aria-disabled") === "true").toBe(focused);
    expect(document.activeElement === refresh()).toBe(focused);
    act(() => refresh().click());
    expect(clicks).toBe(0);
    // Leaving it, the keyboard lets it be disabled for good.
    act(() => byId("next").focus());
    expect(refresh().disabled).toBe(true);
  });
});

describe("F6 between the window's regions", () => {
  const page = `
    <aside data-region="sidebar"><button id="overview">Overview</button><button id="review">Review</button></aside>
    <main data-region="page">
      <button id="search">Search</button><button id="row">Row</button>
      <div data-region="selection"><button id="validate">Validate</button></div>
    </main>
    <section data-region="frame"><div data-region="terminal" data-region-target="textarea"><textarea id="terminal"></textarea><button id="inside">x</button></div></section>`;
  const f6 = (shift = false) =>
    act(() => {
      (document.activeElement ?? document.body).dispatchEvent(
        new KeyboardEvent("keydown", { key: "F6", shiftKey: shift, bubbles: true, cancelable: true }),
      );
    });

  it("goes round the regions in order, skipping a frame whose controls all stand in regions inside it, and into a region's named element", () => {
    document.body.innerHTML = page;
    byId("overview").focus();
    const visited: (string | undefined)[] = [];
    for (let n = 0; n < 4; n++) {
      f6();
      visited.push(activeId());
    }
    expect(visited).toEqual(["search", "validate", "terminal", "overview"]);
    f6(true);
    expect(activeId()).toBe("terminal");
  });

  it("goes back to where the keyboard last was in a region", () => {
    document.body.innerHTML = page;
    byId("row").focus();
    f6();
    expect(activeId()).toBe("validate");
    f6(true);
    expect(activeId()).toBe("row");
  });

  it("leaves out an inert region and goes nowhere while a modal dialog is open", () => {
    document.body.innerHTML = page;
    byId("search").focus();
    document.querySelector("aside")!.setAttribute("inert", "");
    f6(true);
    f6(true);
    f6(true);
    expect(activeId()).toBe("search");
    document.body.insertAdjacentHTML("beforeend", '<div role="dialog" aria-modal="true"><button id="ok">OK</button></div>');
    byId("ok").focus();
    f6();
    expect(activeId()).toBe("ok");
  });
});

describe("what had the keyboard as a dialog opens", () => {
  it.each([
    ["the field typed in before a click on a button", "field", "click", "field"],
    ["the clicked button when no field had the keyboard", null, "click", "opener"],
    ["the focused button when a key came after the click", "field", "clickThenKey", "opener"],
  ] as const)("is %s", (_, typedIn, how, expected) => {
    document.body.innerHTML = '<textarea id="field"></textarea><button id="opener">Open</button>';
    if (typedIn) byId(typedIn).focus();
    const opener = byId("opener");
    opener.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    opener.focus();
    opener.dispatchEvent(new MouseEvent("click", { bubbles: true }));
    if (how === "clickThenKey") opener.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    expect(keyboardHolder()?.id).toBe(expected);
  });
});

describe("what lost the keyboard to nothing", () => {
  // A sheet opening makes the page inert, which takes the keyboard from
  // the row that opened it before the sheet asks who had it.
  it("still counts as the holder, until the keyboard goes elsewhere or the pointer is pressed", () => {
    document.body.innerHTML = '<button id="row">Row</button><button id="other">Other</button>';
    byId("row").focus();
    byId("row").blur();
    expect(keyboardHolder()?.id).toBe("row");
    byId("other").focus();
    byId("other").blur();
    expect(keyboardHolder()?.id).toBe("other");
    document.body.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
    expect(keyboardHolder()).toBeNull();
  });
});

describe("a control brought into view from the keyboard", () => {
  // A scroller 400 px high at the window's top, with a bar stuck to its
  // bottom 16 px above the edge (the selection's bar) and a table header
  // that is stuck to its top, or passing by lower down.
  function scroller(headerTop: number) {
    document.body.innerHTML = `
      <div id="scroller" style="overflow-y: auto">
        <div class="sticky" id="header" style="position: sticky; top: 0px"></div>
        <div id="row"></div>
        <div class="sticky" id="bar" style="position: sticky; bottom: 16px"></div>
      </div>`;
    const box = (id: string, top: number, height: number) =>
      (byId(id).getBoundingClientRect = () => ({ top, bottom: top + height, height }) as DOMRect);
    const frame = byId("scroller");
    Object.defineProperty(frame, "clientHeight", { value: 400 });
    box("scroller", 0, 400);
    box("header", headerTop, 30);
    box("bar", 400 - 16 - 40, 40);
    return frame;
  }

  it.each([
    ["behind the bar stuck to the bottom: scrolled above the bar", 0, { top: 350, bottom: 380 }, 380 + 8 - 344],
    ["under the header stuck to the top: scrolled below the header", 0, { top: 20, bottom: 50 }, 20 - 8 - 30],
    ["below a header passing by in the flow: left where it is", 100, { top: 20, bottom: 50 }, 0],
    ["clear of both, its ring too: left where it is", 0, { top: 100, bottom: 130 }, 0],
    ["at the window's edge with its ring cut off: scrolled by the ring's room", 100, { top: 2, bottom: 32 }, 2 - 8],
  ])("%s", (_, headerTop, box, expected) => {
    const frame = scroller(headerTop);
    expect(scrollNeeded(box, clearBand(frame, byId("row")))).toBe(expected);
  });
});
