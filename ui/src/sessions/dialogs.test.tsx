import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";

const api = vi.hoisted(() => ({ pickFolder: vi.fn(), spacesAdd: vi.fn() }));
vi.mock("../api/api", () => ({ api }));

import type { Project, Worktree } from "../api/records";
import { AddProjectDialog } from "./AddProjectDialog";
import { NewSessionDialog } from "./NewSessionDialog";
import { QuitDialog } from "./QuitDialog";
import { space, view } from "./testRecords";
import { pagePerTest, settle } from "../test-support/page-driver";

beforeEach(() => {
  api.pickFolder.mockReset();
  api.spacesAdd.mockReset();
});
const page = pagePerTest();
const { render } = page;

const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const button = (text: string) =>
  [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text) as HTMLButtonElement;

// Types into a controlled field as React sees it.
function typeInto(element: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  const prototype = Object.getPrototypeOf(element) as object;
  Object.getOwnPropertyDescriptor(prototype, "value")!.set!.call(element, value);
  element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
}

const project = (id: string, name: string, path: string) => ({ id, name, path }) as Project;

describe("AddProjectDialog", () => {
  function show(open = true, onOpenChange = vi.fn(), onAdded = vi.fn()) {
    render(
      <AddProjectDialog
        open={open}
        projects={[project("p1", "web", "/work/web"), project("p2", "api", "/work/api")]}
        onOpenChange={onOpenChange}
        onAdded={onAdded}
      />,
    );
    return { onOpenChange, onAdded };
  }

  it("disables adding for a blank path and sends the path trimmed", async () => {
    const { onAdded, onOpenChange } = show();
    expect(button("Add project").disabled).toBe(true);
    act(() => typeInto(byId("add-project-path"), "   "));
    expect(button("Add project").disabled).toBe(true);
    act(() => typeInto(byId("add-project-path"), "  /work/repo  "));
    api.spacesAdd.mockResolvedValue(space("space-1", "repo", "/work/repo"));
    await act(async () => button("Add project").click());
    expect(api.spacesAdd).toHaveBeenCalledWith("/work/repo");
    expect(onAdded).toHaveBeenCalledWith(space("space-1", "repo", "/work/repo"));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it("shows the known project of the path text, and forgets it once the text is edited", () => {
    show();
    const select = byId<HTMLSelectElement>("add-project-known");
    act(() => typeInto(select, "1"));
    expect(byId<HTMLInputElement>("add-project-path").value).toBe("/work/api");
    act(() => typeInto(byId("add-project-path"), "/work/api2"));
    expect(select.value).toBe("");
    act(() => typeInto(select, ""));
    expect(byId<HTMLInputElement>("add-project-path").value).toBe("");
  });

  it("keeps the typed path when the folder chooser is cancelled", async () => {
    show();
    act(() => typeInto(byId("add-project-path"), "/typed"));
    api.pickFolder.mockResolvedValue(null);
    await act(async () => button("Browse").click());
    expect(api.pickFolder).toHaveBeenCalledWith("Choose a project folder");
    expect(byId<HTMLInputElement>("add-project-path").value).toBe("/typed");
  });

  it("keeps the error after Cancel, and the text while closed", async () => {
    const onOpenChange = vi.fn();
    show(true, onOpenChange);
    act(() => typeInto(byId("add-project-path"), "/nowhere"));
    api.spacesAdd.mockRejectedValue("Cannot open folder /nowhere: No such file or directory (os error 2)");
    await act(async () => button("Add project").click());
    expect(document.body.textContent).toContain("Could not add project");
    act(() => button("Cancel").click());
    expect(onOpenChange).toHaveBeenLastCalledWith(false);
    show(false, onOpenChange);
    show(true, onOpenChange);
    expect(document.body.textContent).toContain("Cannot open folder /nowhere");
    expect(byId<HTMLInputElement>("add-project-path").value).toBe("/nowhere");
  });
});

describe("NewSessionDialog", () => {
  const worktrees: Worktree[] = [
    { path: "/work/repo-feature", branch: "feature", head: "aa", isMain: false, available: true, prunable: null },
    { path: "/work/repo", branch: "main", head: "bb", isMain: true, available: true, prunable: null },
    { path: "/work/gone", branch: null, head: null, isMain: false, available: false, prunable: "gitdir is missing" },
  ];
  const checkouts = { worktrees, error: null };

  it("preselects the space's own checkout and sends a white-space prompt as null", async () => {
    const onStart = vi.fn(() => Promise.resolve());
    const onClose = vi.fn();
    render(
      <NewSessionDialog
        space={space("space-1", "repo", "/work/repo/")}
        checkouts={{ worktrees, error: null }}
        agents={["codex", "claude"]}
        onClose={onClose}
        onStart={onStart}
      />,
    );
    const checkout = byId<HTMLSelectElement>("new-session-checkout");
    expect(checkout.value).toBe("/work/repo");
    expect([...checkout.options].map((o) => [o.textContent, o.disabled])).toEqual([
      ["feature", false],
      ["main (main checkout)", false],
      ["Prunable worktree", true],
    ]);
    act(() => typeInto(byId("new-session-prompt"), "  \n "));
    await act(async () => button("Start session").click());
    expect(onStart).toHaveBeenCalledWith("codex", "/work/repo", null);
    expect(onClose).toHaveBeenCalled();
  });

  it("sends a prompt with leading spaces as typed", async () => {
    const onStart = vi.fn(() => Promise.resolve());
    render(
      <NewSessionDialog
        space={space("space-2", "notes", "/work/notes", false)}
        checkouts={undefined}
        agents={["omp"]}
        onClose={vi.fn()}
        onStart={onStart}
      />,
    );
    act(() => typeInto(byId("new-session-prompt"), "  fix it"));
    await act(async () => button("Start session").click());
    expect(onStart).toHaveBeenCalledWith("omp", "/work/notes", "  fix it");
  });

  it("waits for a Snapshot, and offers Open Agents when no agent is installed", () => {
    const props = { space: space("space-1", "repo", "/work/repo"), checkouts: undefined, onClose: vi.fn(), onStart: vi.fn() };
    render(<NewSessionDialog {...props} agents={null} />);
    expect(document.body.textContent).toContain("Checking which agents are installed…");
    expect(button("Start session").disabled).toBe(true);
    render(<NewSessionDialog {...props} agents={[]} />);
    expect(button("Open Agents")).toBeDefined();
    expect(button("Start session")).toBeUndefined();
  });

  it("starts with the focus in the prompt, and a letter typed at the agent goes there, never picking an agent", () => {
    const props = { space: space("space-1", "repo", "/work/repo"), checkouts, onClose: vi.fn(), onStart: vi.fn() };
    render(<NewSessionDialog {...props} agents={["claude", "codex"]} />);
    const prompt = byId<HTMLTextAreaElement>("new-session-prompt");
    expect(document.activeElement).toBe(prompt);
    const agent = byId<HTMLSelectElement>("new-session-agent");
    const key = (init: KeyboardEventInit) => {
      agent.focus();
      act(() => agent.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init })));
      return document.activeElement;
    };
    expect(key({ key: "c" })).toBe(prompt);
    expect(key({ key: "É" })).toBe(prompt);
    // Keys that choose or open, and shortcuts, stay with the select.
    expect(key({ key: "ArrowDown" })).toBe(agent);
    expect(key({ key: " " })).toBe(agent);
    expect(key({ key: "a", ctrlKey: true })).toBe(agent);
    expect(agent.value).toBe("claude");
  });

  it("moves the focus to the prompt once the agents are known, unless the user is in a field", () => {
    const props = { space: space("space-1", "repo", "/work/repo"), checkouts, onClose: vi.fn(), onStart: vi.fn() };
    render(<NewSessionDialog {...props} agents={null} />);
    expect(document.activeElement?.closest('[role="dialog"]')).not.toBeNull();
    render(<NewSessionDialog {...props} agents={["claude"]} />);
    expect(document.activeElement).toBe(byId("new-session-prompt"));
  });

  it("cannot start while the checkouts failed", () => {
    render(
      <NewSessionDialog
        space={space("space-1", "repo", "/work/repo")}
        checkouts={{ worktrees, error: "Git returned an invalid worktree list" }}
        agents={["claude"]}
        onClose={vi.fn()}
        onStart={vi.fn()}
      />,
    );
    expect(document.body.textContent).toContain("Could not refresh checkouts");
    expect(button("Start session").disabled).toBe(true);
  });
});

describe("QuitDialog", () => {
  it("over New session, gives the keyboard back to the prompt on Keep running", async () => {
    const onAnswer = vi.fn();
    const dialogs = (quitOpen: boolean) => (
      <>
        <NewSessionDialog
          space={space("space-2", "notes", "/work/notes", false)}
          checkouts={undefined}
          agents={["claude"]}
          onClose={vi.fn()}
          onStart={vi.fn()}
        />
        <QuitDialog open={quitOpen} closesToTray busy={false} error={null} views={[]} statusError={null} onAnswer={onAnswer} />
      </>
    );
    render(dialogs(false));
    const prompt = byId<HTMLTextAreaElement>("new-session-prompt");
    expect(document.activeElement).toBe(prompt);
    render(dialogs(true));
    expect(document.activeElement?.closest('[role="dialog"]')?.textContent).toContain("Quit Velorin");
    act(() => button("Keep running").click());
    expect(onAnswer).toHaveBeenCalledWith(false);
    render(dialogs(false));
    // The frame gives the focus back once the closing has settled.
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
    expect(document.activeElement).toBe(prompt);
  });

  it.each([
    [true, "Closing the window to the tray keeps them running."],
    [false, "Keep running leaves them at work."],
  ])("where closing the window keeps the program running is %s, says %j and no other way", (closesToTray, way) => {
    const other = closesToTray ? "Keep running leaves them at work." : "to the tray";
    render(
      <QuitDialog open closesToTray={closesToTray} busy={false} error={null} views={[]} statusError={null} onAnswer={vi.fn()} />,
    );
    const text = document.querySelector('[role="dialog"]')?.textContent ?? "";
    expect(text).toContain(way);
    expect(text).not.toContain(other);
  });

  it("lists the active sessions and answers false on Escape, not while busy", async () => {
    const onAnswer = vi.fn();
    const views = [
      view("session-1", "space-1", { state: "working", title: "Fix the build" }),
      view("session-2", "space-1", { state: "idle", title: "Quiet" }),
    ];
    render(<QuitDialog open closesToTray={false} busy={false} error={null} views={views} statusError={null} onAnswer={onAnswer} />);
    expect(document.body.textContent).toContain("Fix the build");
    expect(document.body.textContent).not.toContain("Quiet");
    const escape = () =>
      document.activeElement!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    act(escape);
    expect(onAnswer).toHaveBeenCalledWith(false);
    onAnswer.mockClear();
    render(<QuitDialog open closesToTray={false} busy error={null} views={[]} statusError={null} onAnswer={onAnswer} />);
    expect(document.body.textContent).toContain("The active-session list is refreshing");
    act(escape);
    await settle();
    expect(onAnswer).not.toHaveBeenCalled();
  });

  it("quits on its button whatever happens around the dialog; only the user's own closing keeps running", async () => {
    const onAnswer = vi.fn();
    const views = [view("session-1", "space-1", { state: "working", title: "Fix the build" })];
    render(<QuitDialog open closesToTray={false} busy={false} error={null} views={views} statusError={null} onAnswer={onAnswer} />);
    // A press and a focus outside the dialog, as when the window's focus
    // changes at the moment of the click: no answer.
    const outside = document.createElement("button");
    document.body.append(outside);
    // The dialog listens for presses outside from the next turn on.
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
    act(() => {
      outside.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      outside.focus();
      outside.dispatchEvent(new FocusEvent("focusin", { bubbles: true }));
      outside.dispatchEvent(new PointerEvent("pointerup", { bubbles: true }));
      outside.click();
    });
    await act(async () => await new Promise((resolve) => setTimeout(resolve, 0)));
    expect(onAnswer).not.toHaveBeenCalled();
    expect(document.body.textContent).toContain("Fix the build");
    act(() => button("Quit and end sessions").click());
    expect(onAnswer.mock.calls).toEqual([[true]]);
    outside.remove();
  });
});
