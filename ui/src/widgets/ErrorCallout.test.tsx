import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ErrorCallout } from "./ErrorCallout";

const clipboard = vi.hoisted(() => ({ writeText: vi.fn() }));
vi.mock("../api/desktop", () => ({ clipboard }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  clipboard.writeText.mockReset();
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

const show = (title: string, message: string) => act(() => root.render(<ErrorCallout title={title} message={message} />));
const button = () => container.querySelector("button")!;
const press = () => act(async () => button().click());

describe("ErrorCallout", () => {
  it("copies the title, a line feed and the message, and says Copied until the error changes", async () => {
    clipboard.writeText.mockResolvedValue(null);
    show("Could not run the installer", "npm is not installed\nsee the log");
    expect(container.textContent).toContain("npm is not installed\nsee the log");
    expect(button().textContent).toBe("Copy error");
    await press();
    expect(clipboard.writeText).toHaveBeenCalledWith("Could not run the installer\nnpm is not installed\nsee the log");
    expect(button().textContent).toBe("Copied");

    show("Could not run the installer", "a newer error");
    expect(button().textContent).toBe("Copy error");
  });

  it("asks for a manual copy when writing fails, until a later copy succeeds", async () => {
    clipboard.writeText.mockRejectedValue("clipboard:write_text is not allowed on window main");
    show("Could not update Codex", "boom");
    await press();
    expect(button().textContent).toBe("Copy error");
    expect(container.textContent).toContain(
      "Could not copy: clipboard:write_text is not allowed on window main. Select the error text and copy it manually.",
    );

    clipboard.writeText.mockResolvedValue(null);
    await press();
    expect(button().textContent).toBe("Copied");
    expect(container.textContent).not.toContain("Could not copy");
  });

  it("shows markup in the error as text", () => {
    show("Could not read the file", "<img src=x onerror=alert(1)>");
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain("<img src=x onerror=alert(1)>");
  });
});
