import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeEmulator } from "./fakeEmulator";

// Every command answers when the test says so.
type Call = { cmd: string; args: unknown[]; resolve(value?: unknown): void; reject(error: unknown): void };
const core = vi.hoisted(() => ({ calls: [] as Call[] }));
function command(cmd: string) {
  return (...args: unknown[]) =>
    new Promise((resolve, reject) => core.calls.push({ cmd, args, resolve, reject }));
}
vi.mock("../api/api", () => ({
  api: {
    sessionsStart: command("start"),
    sessionsInput: command("input"),
    sessionsResize: command("resize"),
    sessionsStop: command("stop"),
    sessionsAck: command("ack"),
  },
}));

const fakes = vi.hoisted(() => ({ emulators: [] as FakeEmulator[], fonts: null as null | (() => void) }));
vi.mock("./emulator", async () => {
  const { FakeEmulator } = await import("./fakeEmulator");
  return {
    createEmulator: () => {
      const emulator = new FakeEmulator();
      fakes.emulators.push(emulator);
      return emulator;
    },
    terminalFontReady: () => new Promise<void>((resolve) => (fakes.fonts = resolve)),
  };
});
vi.mock("../api/desktop", () => ({ clipboard: { writeText: vi.fn() } }));

import { ConnectionOwner } from "./connectionOwner";
import { encodeInputText } from "./inputText";
import { openTerminalConnection } from "./terminalConnection";
import { terminalMessages } from "./terminalMessages";

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

// What was sent, in order, in a readable form.
const sent = () =>
  core.calls.map(({ cmd, args }) =>
    cmd === "start"
      ? `start ${args[0]} ${args[1]}x${args[2]}`
      : cmd === "input"
        ? `input ${args[0]} ${atob(args[1] as string)}`
        : cmd === "resize"
          ? `resize ${args[0]} ${args[1]}x${args[2]}`
          : cmd === "ack"
            ? `ack ${args[0]} ${args[1]}`
            : `stop ${args[0]}`,
  );
const lastCall = (cmd: string) => [...core.calls].reverse().find((call) => call.cmd === cmd)!;

const messages = terminalMessages("Claude Code");

function open(owner = new ConnectionOwner()) {
  const states: string[] = [];
  const errors: Array<[string, boolean]> = [];
  const connection = openTerminalConnection(document.createElement("div"), owner, {
    args: { recordId: "session-1" },
    messages,
    onState: (state) => states.push(state),
    onError: (text, append) => errors.push([text, append]),
  });
  const emulator = fakes.emulators[fakes.emulators.length - 1];
  return { connection, emulator, owner, states, errors };
}

// Opens a connection and lets it start with connection id "7".
async function connected() {
  const opened = open();
  await settle();
  fakes.fonts!();
  await settle();
  lastCall("start").resolve({ id: "7", windowsBuild: null });
  await settle();
  return opened;
}

const channelOf = () => lastCall("start").args[3] as { onmessage(message: unknown): void };

beforeEach(() => {
  core.calls.length = 0;
  fakes.emulators.length = 0;
  fakes.fonts = null;
});

describe("openTerminalConnection", () => {
  it("starts with the emulator's size after the font wait and reports connected", async () => {
    const { emulator, states, owner } = open();
    await settle();
    expect(core.calls).toEqual([]);
    expect(emulator.opened).toBe(false);
    fakes.fonts!();
    await settle();
    expect(sent()).toEqual(["start session-1 80x24"]);
    lastCall("start").resolve({ id: "7", windowsBuild: null });
    await settle();
    expect(states).toEqual(["connecting", "connected"]);
    expect(owner.connection).toBe("7");
    expect(emulator.windowsPty).toBeNull();
  });

  it("sends text typed before the start reply after it, behind one resize", async () => {
    const { emulator } = open();
    await settle();
    fakes.fonts!();
    await settle();
    emulator.type("hé");
    emulator.resize(100, 30);
    emulator.resize(120, 40);
    lastCall("start").resolve({ id: "7", windowsBuild: null });
    await settle();
    expect(sent()).toEqual(["start session-1 80x24", "resize 7 120x40"]);
    lastCall("resize").resolve();
    await settle();
    expect(sent().slice(2)).toEqual([`input 7 ${atob(encodeInputText("hé"))}`]);
  });

  it("turns ten size changes during an in-flight resize into two commands", async () => {
    const { emulator } = await connected();
    emulator.resize(81, 24);
    for (let i = 0; i < 10; i++) emulator.resize(90 + i, 30);
    lastCall("resize").resolve();
    await settle();
    lastCall("resize").resolve();
    await settle();
    expect(sent().slice(1)).toEqual(["resize 7 81x24", "resize 7 99x30"]);
  });

  it("sends a paste of any length as one input", async () => {
    const { emulator } = await connected();
    const paste = "x".repeat(100_000);
    emulator.type(paste);
    await settle();
    expect(core.calls.filter((call) => call.cmd === "input")).toHaveLength(1);
    expect(atob(lastCall("input").args[1] as string)).toBe(paste);
  });

  it("writes output as bytes, also a character split across messages", async () => {
    const { emulator } = await connected();
    channelOf().onmessage({ type: "data", data: btoa("\xc3") });
    channelOf().onmessage({ type: "data", data: btoa("\xa9") });
    expect(emulator.written.map((bytes) => [...bytes])).toEqual([[0xc3], [0xa9]]);
  });

  it("acknowledges output once the emulator has taken it in, one acknowledgement at a time", async () => {
    const { emulator } = await connected();
    channelOf().onmessage({ type: "data", data: btoa("abc") });
    channelOf().onmessage({ type: "data", data: btoa("defgh") });
    channelOf().onmessage({ type: "data", data: "" });
    expect(sent().slice(1)).toEqual([]);
    emulator.parseAll();
    await settle();
    // What is taken in while one is under way goes with the next.
    expect(sent().slice(1)).toEqual(["ack 7 3"]);
    lastCall("ack").resolve();
    await settle();
    expect(sent().slice(1)).toEqual(["ack 7 3", "ack 7 5"]);
    // A failed acknowledgement (the terminal has ended) changes nothing.
    channelOf().onmessage({ type: "data", data: btoa("ij") });
    emulator.parseAll();
    lastCall("ack").reject("Terminal is disconnected");
    await settle();
    expect(sent().slice(1)).toEqual(["ack 7 3", "ack 7 5", "ack 7 2"]);
  });

  it("acknowledges output taken in before the start reply once the reply names the connection", async () => {
    const { emulator } = open();
    await settle();
    fakes.fonts!();
    await settle();
    channelOf().onmessage({ type: "data", data: btoa("early") });
    emulator.parseAll();
    await settle();
    expect(sent()).toEqual(["start session-1 80x24"]);
    lastCall("start").resolve({ id: "7", windowsBuild: null });
    await settle();
    expect(sent()).toEqual(["start session-1 80x24", "ack 7 5"]);
  });

  it("acknowledges output it no longer shows at once, so a stop never waits behind it", async () => {
    const { emulator, connection } = await connected();
    void connection.stop().catch(() => {});
    channelOf().onmessage({ type: "data", data: btoa("late output") });
    await settle();
    expect(emulator.written).toEqual([]);
    expect(sent().slice(1)).toEqual(["ack 7 11", "stop 7"]);
  });

  it("takes output in as it arrives while the page is hidden, behind what waits for the emulator", async () => {
    const { emulator, states, errors } = await connected();
    let visibility: DocumentVisibilityState = "visible";
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    const written = () => emulator.written.map((bytes) => new TextDecoder().decode(bytes));
    try {
      channelOf().onmessage({ type: "data", data: btoa("ab") });
      visibility = "hidden";
      // Behind "ab", which waits for the emulator's timers; the probe asks
      // only whether the page is there.
      channelOf().onmessage({ type: "data", data: btoa("cde") });
      channelOf().onmessage({ type: "probe" });
      expect(written()).toEqual(["ab"]);
      emulator.parseAll();
      await settle();
      expect(written()).toEqual(["ab", "cde"]);
      expect(emulator.writtenNow).toBe(1);
      lastCall("ack").resolve();
      await settle();
      expect(sent().slice(1)).toEqual(["ack 7 2", "ack 7 3"]);
      // Nothing waits any more: taken in and acknowledged at once.
      lastCall("ack").resolve();
      channelOf().onmessage({ type: "data", data: btoa("fg") });
      await settle();
      expect(emulator.writtenNow).toBe(2);
      expect(sent().slice(1)).toEqual(["ack 7 2", "ack 7 3", "ack 7 2"]);
      // Shown again: back to the emulator's timers.
      visibility = "visible";
      channelOf().onmessage({ type: "data", data: btoa("h") });
      expect(written()).toEqual(["ab", "cde", "fg", "h"]);
      expect(emulator.writtenNow).toBe(2);
      expect(emulator.unparsed).toHaveLength(1);
      expect(states.at(-1)).toBe("connected");
      expect(errors).toEqual([]);
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it("waits for the emulator's timers while hidden when it cannot take output in at once", async () => {
    const { emulator } = await connected();
    emulator.canWriteNow = false;
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
    try {
      channelOf().onmessage({ type: "data", data: btoa("ab") });
      channelOf().onmessage({ type: "data", data: btoa("c") });
      emulator.parseAll();
      await settle();
      expect(emulator.written.map((bytes) => new TextDecoder().decode(bytes))).toEqual(["ab", "c"]);
      emulator.parseAll();
      lastCall("ack").resolve();
      await settle();
      expect(sent().slice(1)).toEqual(["ack 7 2", "ack 7 1"]);
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it("shows only the error when an error message is followed by closed", async () => {
    const { emulator, errors, states } = await connected();
    channelOf().onmessage({ type: "error", message: "Claude Code terminal exited: exit status 3" });
    channelOf().onmessage({ type: "closed" });
    expect(errors).toEqual([["Claude Code terminal exited: exit status 3", false]]);
    expect(states.at(-1)).toBe("disconnected");
    expect(emulator.keyboard).toBe(false);
  });

  it("shows the closed notice, or a failed decoding of output", async () => {
    const first = await connected();
    channelOf().onmessage({ type: "closed" });
    expect(first.errors).toEqual([[messages.closed, false]]);

    const second = await connected();
    channelOf().onmessage({ type: "data", data: "%%%" });
    expect(second.errors[0][0]).toMatch(/^Could not read Claude Code's terminal output: /);
  });

  it("sends queued input before sessions_stop", async () => {
    const { emulator, connection, states } = await connected();
    emulator.type("a");
    emulator.type("b");
    const stopped = connection.stop();
    emulator.type("ignored while stopping");
    lastCall("input").resolve();
    await settle();
    lastCall("input").resolve();
    await settle();
    expect(sent().slice(1)).toEqual(["input 7 a", "input 7 b", "stop 7"]);
    lastCall("stop").resolve();
    await stopped;
    expect(states.at(-1)).toBe("disconnected");
  });

  it("shows the pending notice when an input fails with more queued, and sends nothing more", async () => {
    const { emulator, errors } = await connected();
    emulator.type("one");
    emulator.type("two");
    lastCall("input").reject("Claude Code terminal is disconnected");
    await settle();
    expect(errors).toEqual([
      [
        "Could not send terminal input to Claude Code: Claude Code terminal is disconnected\n\n" +
          "Queued input was not confirmed delivered and will not be replayed. Check the resumed session before entering it again.",
        false,
      ],
    ]);
    // The failure's own stop still ends the terminal; no more input goes.
    expect(sent().slice(1)).toEqual(["input 7 one", "stop 7"]);
  });

  it("appends a failed stop to the notice, and sends sessions_stop again on the next stop()", async () => {
    const { connection, errors } = await connected();
    channelOf().onmessage({ type: "error", message: "boom" });
    await settle();
    lastCall("stop").reject("Cannot stop session process 42: No such process (os error 3)");
    await settle();
    expect(errors).toEqual([
      ["boom", false],
      [
        "Could not end the Claude Code process tree: Cannot stop session process 42: No such process (os error 3)\n" +
          "The process may still be running. Retry ending it before resuming.",
        true,
      ],
    ]);
    const again = connection.stop();
    await settle();
    expect(sent().slice(1)).toEqual(["stop 7", "stop 7"]);
    lastCall("stop").resolve();
    await expect(again).resolves.toBeUndefined();
  });

  it("rejects the caller's stop when sessions_stop fails", async () => {
    const { connection } = await connected();
    const stopped = connection.stop();
    await settle();
    lastCall("stop").reject("nope");
    await expect(stopped).rejects.toBe("nope");
  });

  it("starts nothing when disposed during the font wait", async () => {
    const { connection, emulator } = open();
    await settle();
    connection.dispose();
    fakes.fonts!();
    await settle();
    expect(core.calls).toEqual([]);
    expect(emulator.opened).toBe(false);
    expect(emulator.disposed).toBe(true);
  });

  it("stops a connection disposed while its start was under way once the reply arrives", async () => {
    const { connection, states, owner } = open();
    await settle();
    fakes.fonts!();
    await settle();
    connection.dispose();
    lastCall("start").resolve({ id: "9", windowsBuild: null });
    await settle();
    expect(sent()).toEqual(["start session-1 80x24", "stop 9"]);
    lastCall("stop").resolve();
    await settle();
    expect(owner.connection).toBeNull();
    expect(states).toEqual(["connecting"]);
  });

  it("stops the owner's previous connection before the next attempt starts", async () => {
    const first = await connected();
    first.connection.dispose();
    const second = open(first.owner);
    await settle();
    expect(sent()).toEqual(["start session-1 80x24", "stop 7"]);
    lastCall("stop").resolve();
    await settle();
    fakes.fonts!();
    await settle();
    expect(sent().at(-1)).toBe("start session-1 80x24");
    expect(second.states).toEqual(["connecting"]);
  });

  it("fails the start with the advice line", async () => {
    const { errors, states, emulator } = open();
    await settle();
    fakes.fonts!();
    await settle();
    lastCall("start").reject("Velorin has a pending quit request");
    await settle();
    expect(errors).toEqual([
      [
        "Could not start Claude Code: Velorin has a pending quit request\n\n" +
          "Check that Claude Code opens in a normal terminal and that the project folder exists, then retry.",
        false,
      ],
    ]);
    expect(states.at(-1)).toBe("disconnected");
    expect(emulator.keyboard).toBe(false);
  });
});
