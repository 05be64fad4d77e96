import { beforeEach, describe, expect, it, vi } from "vitest";

const clipboard = vi.hoisted(() => ({ writeText: vi.fn(() => Promise.resolve(null)) }));
vi.mock("../api/desktop", () => ({ clipboard }));

import { FakeEmulator } from "./fakeEmulator";
import { attachKeyEncoder } from "./keyEncoder";

const hex = (texts: string[]) =>
  texts.map((text) => [...new TextEncoder().encode(text)].map((b) => b.toString(16).padStart(2, "0")).join(""));

let emulator: FakeEmulator;
let sent: string[];
beforeEach(() => {
  emulator = new FakeEmulator();
  emulator.open();
  sent = [];
  emulator.onData((text) => sent.push(text));
  clipboard.writeText.mockClear();
});

// One full press: down, press, up; what was sent and what the emulator saw.
function press(init: KeyboardEventInit) {
  const down = emulator.key("keydown", init);
  const press = emulator.key("keypress", init);
  const up = emulator.key("keyup", init);
  return { down, press, up };
}

describe("attachKeyEncoder", () => {
  it.each([
    ["Shift+Enter", { key: "Enter", code: "Enter", shiftKey: true }, "\x1b[13;2u"],
    ["Alt+Enter", { key: "Enter", code: "Enter", altKey: true }, "\x1b[13;3u"],
    ["Control+C", { key: "c", code: "KeyC", ctrlKey: true }, "\x1b[99;5u"],
    ["Control+Shift+A", { key: "A", code: "KeyA", ctrlKey: true, shiftKey: true }, "\x1b[97;6u"],
    ["Shift+Tab", { key: "Tab", code: "Tab", shiftKey: true }, "\x1b[9;2u"],
    ["Alt+Backspace", { key: "Backspace", code: "Backspace", altKey: true }, "\x1b[127;3u"],
    ["Control+Escape", { key: "Escape", code: "Escape", ctrlKey: true }, "\x1b[27;5u"],
    ["Meta+V", { key: "v", code: "KeyV", metaKey: true }, "\x1b[118;9u"],
    ["Control+V", { key: "v", code: "KeyV", ctrlKey: true }, "\x1b[118;5u"],
  ])("encodes %s, and suppresses its press and release", (_name, init, bytes) => {
    const { down, press: keypress, up } = press(init);
    expect(sent).toEqual([bytes]);
    expect([down, keypress, up]).toEqual([
      { handled: false, prevented: true },
      { handled: false, prevented: true },
      { handled: false, prevented: true },
    ]);
  });

  it("sends Shift+Enter as the bytes 1b5b31333b3275", () => {
    press({ key: "Enter", code: "Enter", shiftKey: true });
    expect(hex(sent)).toEqual(["1b5b31333b3275"]);
  });

  it.each([
    ["Meta+C", { key: "c", code: "KeyC", metaKey: true }],
    ["Shift+A", { key: "A", code: "KeyA", shiftKey: true }],
    ["plain Enter", { key: "Enter", code: "Enter" }],
    ["AltGraph", { key: "@", code: "KeyQ", ctrlKey: true, altKey: true, modifierAltGraph: true }],
    ["a composing key", { key: "Process", code: "KeyA", keyCode: 229, ctrlKey: true }],
  ])("leaves %s to the emulator", (_name, init) => {
    const { down } = press(init);
    expect(down).toEqual({ handled: true, prevented: false });
    expect(sent).toEqual([]);
  });

  it("sends win32 key records for Enter after CSI ? 9001 h, until ESC c", () => {
    emulator.sendCsi("?", [1, 9001], "h");
    const shift = { key: "Enter", code: "Enter", shiftKey: true };
    emulator.key("keydown", shift);
    expect(sent).toEqual(["\x1b[13;28;13;1;16;1_"]);
    expect(emulator.key("keypress", shift).handled).toBe(false);
    emulator.key("keyup", shift);
    expect(sent).toEqual(["\x1b[13;28;13;1;16;1_", "\x1b[13;28;13;0;16;1_"]);

    sent.length = 0;
    press({ key: "Enter", code: "Enter", ctrlKey: true, altKey: true });
    press({ key: "Enter", code: "Enter", metaKey: true });
    expect(sent).toEqual(["\x1b[13;28;13;1;10;1_", "\x1b[13;28;13;0;10;1_", "\x1b[13;9u"]);

    sent.length = 0;
    emulator.sendEsc("c");
    press(shift);
    expect(sent).toEqual(["\x1b[13;2u"]);
  });

  it("switches win32 mode off with CSI ? 9001 l", () => {
    emulator.sendCsi("?", [9001], "h");
    emulator.sendCsi("?", [9001], "l");
    press({ key: "Enter", code: "Enter", shiftKey: true });
    expect(sent).toEqual(["\x1b[13;2u"]);
  });

  it("forgets a pending release when composition starts", () => {
    emulator.sendCsi("?", [9001], "h");
    emulator.key("keydown", { key: "Enter", code: "Enter", shiftKey: true });
    emulator.textarea!.dispatchEvent(new Event("compositionstart"));
    expect(emulator.key("keyup", { key: "Enter", code: "Enter", shiftKey: true }).handled).toBe(true);
    emulator.textarea!.dispatchEvent(new Event("compositionend"));
    expect(sent).toEqual(["\x1b[13;28;13;1;16;1_"]);
  });

  it("copies a selection with Ctrl+Shift+C and sends nothing; without one the key is encoded", () => {
    emulator.selection = "picked text";
    press({ key: "C", code: "KeyC", ctrlKey: true, shiftKey: true });
    expect(clipboard.writeText).toHaveBeenCalledWith("picked text");
    expect(sent).toEqual([]);
    emulator.selection = "";
    press({ key: "C", code: "KeyC", ctrlKey: true, shiftKey: true });
    expect(sent).toEqual(["\x1b[99;6u"]);
  });

  it("hands every key back to the emulator once detached", () => {
    const other = new FakeEmulator();
    other.open();
    const detachOther = attachKeyEncoder(other);
    detachOther();
    expect(other.key("keydown", { key: "Enter", shiftKey: true }).handled).toBe(true);
  });
});

beforeEach(() => {
  attachKeyEncoder(emulator);
});
