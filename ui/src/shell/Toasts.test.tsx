import { describe, expect, it } from "vitest";
import { underToasts } from "./Toasts";

// A button drawn at `box` in a window of 1152 by 720.
function at(box: { left: number; top: number; width: number; height: number }): HTMLElement {
  const button = document.createElement("button");
  button.getBoundingClientRect = () =>
    ({ ...box, right: box.left + box.width, bottom: box.top + box.height, x: box.left, y: box.top }) as DOMRect;
  return button;
}

describe("a control with the keyboard under the toasts' corner", () => {
  it.each([
    ["a sheet footer's Validate at the bottom right", { left: 1040, top: 670, width: 80, height: 28 }, true],
    ["the selection's bar reaching into the corner", { left: 700, top: 660, width: 120, height: 28 }, true],
    ["a button at the bottom left", { left: 20, top: 670, width: 80, height: 28 }, false],
    ["a button at the top right", { left: 1040, top: 20, width: 80, height: 28 }, false],
    ["a sheet's own frame, taller than half the window", { left: 700, top: 0, width: 452, height: 720 }, false],
  ])("%s: %s", (_, box, covered) => {
    expect(underToasts(at(box), 1152, 720)).toBe(covered);
  });

  it("is never the page's body", () => {
    expect(underToasts(document.body, 1152, 720)).toBe(false);
  });
});
