// Draws components into a detached document and drives them the way a user
// does: clicks and typing, each inside React's act.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach } from "vitest";
import { TooltipProvider } from "../widgets/TooltipLabel";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface PageDriver {
  container: HTMLElement;
  render(node: ReactNode): void;
  unmount(): void;
}

export function pageDriver(): PageDriver {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const root: Root = createRoot(container);
  return {
    container,
    render: (node) => act(() => root.render(<TooltipProvider>{node}</TooltipProvider>)),
    unmount() {
      act(() => root.unmount());
      container.remove();
    },
  };
}

// A fresh driver for every test of the calling file: mounted before each
// test (after the file's own set-up hooks registered before this call) and
// unmounted after it.
export function pagePerTest(): PageDriver {
  let current: PageDriver | null = null;
  beforeEach(() => {
    current = pageDriver();
  });
  afterEach(() => {
    current?.unmount();
    current = null;
  });
  const active = () => {
    if (!current) throw new Error("the page exists only while a test runs");
    return current;
  };
  return {
    get container() {
      return active().container;
    },
    render: (node) => active().render(node),
    unmount: () => active().unmount(),
  };
}

// Lets every pending promise reaction run (replies of mocked commands).
export const settle = () => act(async () => {});

// The visible button (in the document, portals included) whose text is
// exactly `text`, or whose text starts with it when `prefix` is set.
export function buttonNamed(text: string, prefix = false): HTMLButtonElement | undefined {
  return [...document.querySelectorAll("button")].find((b) => {
    const own = b.textContent?.trim() ?? "";
    return prefix ? own.startsWith(text) : own === text;
  });
}

// Clicks the visible button named exactly `name`; fails with the page's
// text when there is none.
export async function press(name: string): Promise<void> {
  const button = buttonNamed(name);
  if (!button) throw new Error(`no button "${name}" in: ${document.body.textContent ?? ""}`);
  await act(async () => button.click());
}

export async function click(element: Element | null | undefined): Promise<void> {
  if (!element) throw new Error("nothing to click");
  await act(async () => (element as HTMLElement).click());
}

// Types `value` into an input as React sees a user's typing.
export async function typeInto(input: Element | null, value: string): Promise<void> {
  if (!(input instanceof HTMLInputElement)) throw new Error("not an input");
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export async function submit(element: Element | null): Promise<void> {
  const form = element instanceof HTMLFormElement ? element : element?.closest("form");
  if (!form) throw new Error("no form");
  await act(async () => form.requestSubmit());
}
