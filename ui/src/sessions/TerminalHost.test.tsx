import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { TerminalConnectionOptions } from "./terminalConnection";

// The connection as a stand-in: the test plays its reports.
const opened = vi.hoisted(
  () => [] as Array<{ options: TerminalConnectionOptions; disposed: boolean; focused: number }>,
);
vi.mock("./terminalConnection", () => ({
  openTerminalConnection: (_box: HTMLElement, _owner: unknown, options: TerminalConnectionOptions) => {
    const entry = { options, disposed: false, focused: 0 };
    opened.push(entry);
    return {
      stop: () => Promise.resolve(),
      focus: () => entry.focused++,
      dispose: () => (entry.disposed = true),
    };
  },
}));

import { ConnectionOwner } from "./connectionOwner";
import type { RuntimePatch, SessionRuntime } from "./runtime";
import { TerminalHost } from "./TerminalHost";
import { startFocusWatch } from "../widgets/focusWatch";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  opened.length = 0;
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
// The page's focus watch tells the terminal when the keyboard is free.
let stopWatching = () => {};
beforeEach(() => {
  stopWatching = startFocusWatch();
});
afterEach(() => {
  stopWatching();
  container.remove();
});

describe("TerminalHost", () => {
  it("keeps the runtime's notice, appends a failed stop after a blank line, and restarts on a new attempt", () => {
    let runtime: SessionRuntime = {
      id: "session-1",
      agent: "codex",
      owner: new ConnectionOwner(),
      attempt: 0,
      connectionState: "connecting",
      error: null,
    };
    const registered: Array<string | null> = [];
    const update = (_id: string, patch: RuntimePatch) => {
      runtime = { ...runtime, ...(typeof patch === "function" ? patch(runtime) : patch) };
      draw();
    };
    const register = (id: string, connection: unknown) => registered.push(connection ? id : null);
    const draw = (visible = true) =>
      root.render(<TerminalHost runtime={runtime} visible={visible} update={update} register={register} />);

    act(() => draw());
    expect(opened).toHaveLength(1);
    expect(opened[0].options.args).toEqual({ recordId: "session-1" });
    act(() => opened[0].options.onState("connected"));
    expect(opened[0].focused).toBe(1);

    act(() => opened[0].options.onError("Codex exited.", false));
    act(() => opened[0].options.onError("Could not end the Codex process tree: busy", true));
    expect(runtime.error).toBe("Codex exited.\n\nCould not end the Codex process tree: busy");

    runtime = { ...runtime, attempt: 1, connectionState: "connecting", error: null };
    act(() => draw());
    expect(opened[0].disposed).toBe(true);
    expect(opened).toHaveLength(2);
    act(() => opened[1].options.onError("Could not end the Codex process tree: busy", true));
    expect(runtime.error).toBe("Could not end the Codex process tree: busy");

    act(() => root.unmount());
    expect(opened[1].disposed).toBe(true);
    expect(registered).toEqual(["session-1", null, "session-1", null]);
  });

  it("takes the keyboard only once no dialog, menu or field the user types in has it", async () => {
    const runtime: SessionRuntime = {
      id: "session-1",
      agent: "claude",
      owner: new ConnectionOwner(),
      attempt: 0,
      connectionState: "connecting",
      error: null,
    };
    const draw = (state: SessionRuntime["connectionState"], visible = true) =>
      root.render(
        <TerminalHost runtime={{ ...runtime, connectionState: state }} visible={visible} update={() => {}} register={() => {}} />,
      );
    const flush = () => act(async () => await Promise.resolve());
    act(() => draw("connecting"));

    // Connected while the user types into a dialog's field: the dialog keeps
    // the keyboard until it is gone.
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    const prompt = document.createElement("textarea");
    dialog.append(prompt);
    document.body.append(dialog);
    prompt.focus();
    act(() => draw("connected"));
    await flush();
    expect(opened[0].focused).toBe(0);
    dialog.remove();
    await flush();
    expect(opened[0].focused).toBe(1);

    // Shown again while a field outside any dialog has the focus: it waits
    // until the focus moves to something that takes no typing.
    act(() => draw("connected", false));
    const field = document.createElement("input");
    const button = document.createElement("button");
    document.body.append(field, button);
    field.focus();
    act(() => draw("connected", true));
    await flush();
    expect(opened[0].focused).toBe(1);
    button.focus();
    await flush();
    expect(opened[0].focused).toBe(2);

    // A menu open over it: likewise; hidden meanwhile, it stops waiting.
    const menu = document.createElement("div");
    menu.setAttribute("role", "menu");
    document.body.append(menu);
    act(() => draw("connected", false));
    act(() => draw("connected", true));
    act(() => draw("connected", false));
    menu.remove();
    await flush();
    expect(opened[0].focused).toBe(2);
    field.remove();
    button.remove();
  });

  it("does not take the keyboard on being shown while the keyboard is kept in the list after an End or a Remove", async () => {
    const runtime: SessionRuntime = {
      id: "session-2",
      agent: "claude",
      owner: new ConnectionOwner(),
      attempt: 0,
      connectionState: "connected",
      error: null,
    };
    const draw = (visible: boolean, mayTakeKeyboard: boolean) =>
      root.render(
        <TerminalHost runtime={runtime} visible={visible} update={() => {}} register={() => {}} mayTakeKeyboard={mayTakeKeyboard} />,
      );
    const flush = () => act(async () => await Promise.resolve());
    // Shown in a removed session's stead, under the question that removed it.
    const dialog = document.createElement("div");
    dialog.setAttribute("role", "dialog");
    document.body.append(dialog);
    act(() => draw(false, false));
    act(() => draw(true, false));
    dialog.remove();
    await flush();
    expect(opened[0].focused).toBe(0);
    // Chosen in the list later, it is shown again and takes it.
    act(() => draw(false, true));
    act(() => draw(true, true));
    await flush();
    expect(opened[0].focused).toBe(1);
  });
});
