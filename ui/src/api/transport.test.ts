import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { api } from "./api";
import { errorText } from "./errors";
import { events } from "./events";
import { Channel, invoke, listen } from "./transport";

// A stand-in for the shell's side of the bridge: records the calls the page
// makes and answers them the way the shell does.
type Call = { id: number; cmd: string; args: string };
let calls: Call[] = [];
const record = (event: Event) => calls.push(JSON.parse((event as CustomEvent<string>).detail));

// A reply's value or an event's payload follows the head as the core's text.
function deliver(message: Record<string, unknown>) {
  const { value, payload, ...head } = message;
  const text = (value ?? payload ?? "") as string;
  window.dispatchEvent(new CustomEvent("velorin:message", { detail: `${JSON.stringify(head)}\n${text}` }));
}
function deliverOnChannel(channel: number, payload: string) {
  window.dispatchEvent(new CustomEvent("velorin:channel", { detail: `${channel}\n${payload}` }));
}
const lastCall = () => calls[calls.length - 1];
const replyOk = (call: Call, valueJson: string) => deliver({ kind: "reply", id: call.id, ok: true, value: valueJson });
const replyError = (call: Call, error: string) => deliver({ kind: "reply", id: call.id, ok: false, error });

beforeEach(() => {
  calls = [];
  document.documentElement.setAttribute("data-velorin-shell", "");
  window.addEventListener("velorin:call", record);
});
afterEach(() => {
  window.removeEventListener("velorin:call", record);
});

describe("invoke", () => {
  it("sends the command name with its arguments as JSON text and resolves with the parsed reply", async () => {
    const reply = api.validate(["f1", "f2"], null);
    const call = lastCall();
    expect(call.cmd).toBe("validate");
    expect(JSON.parse(call.args)).toEqual({ ids: ["f1", "f2"], note: null });
    replyOk(call, '{"findings":[]}');
    await expect(reply).resolves.toEqual({ findings: [] });
  });

  it("rejects with the core's error as a plain string", async () => {
    const reply = api.readText("/nowhere");
    replyError(lastCall(), "cannot open /nowhere: No such file or directory (os error 2)");
    const rejection = await reply.catch((error: unknown) => error);
    expect(rejection).toBe("cannot open /nowhere: No such file or directory (os error 2)");
    expect(errorText(rejection)).toBe("cannot open /nowhere: No such file or directory (os error 2)");
  });

  it("matches replies to their calls when they arrive out of order", async () => {
    const first = invoke<number>("first");
    const firstCall = lastCall();
    const second = invoke<number>("second");
    replyOk(lastCall(), "2");
    replyOk(firstCall, "1");
    await expect(Promise.all([first, second])).resolves.toEqual([1, 2]);
  });

  // The payload is the core's text as it came: a line feed or a quote in it
  // is the JSON's own, and a value that is no JSON reads as null.
  it.each([
    ["a payload holding line feeds", '{\n"scannedAt": "a\\nb",\n"ids": ["\\"x\\""]\n}', { scannedAt: "a\nb", ids: ['"x"'] }],
    ["a head-like payload", '{"kind":"reply","id":1,"ok":false}', { kind: "reply", id: 1, ok: false }],
    ["text that is not JSON", '{"scannedAt":', null],
  ])("reads %s once, as its JSON says", async (_label, valueJson, expected) => {
    const reply = invoke("scan");
    replyOk(lastCall(), valueJson);
    await expect(reply).resolves.toEqual(expected);
  });

  it("ignores a message without a head", async () => {
    const reply = invoke<number>("first");
    const call = lastCall();
    window.dispatchEvent(new CustomEvent("velorin:message", { detail: JSON.stringify({ kind: "reply", id: call.id, ok: true }) }));
    window.dispatchEvent(new CustomEvent("velorin:message", { detail: `{"kind":"reply","id":${call.id}\n1` }));
    replyOk(call, "2");
    await expect(reply).resolves.toBe(2);
  });

  it("fails at once outside the desktop shell", async () => {
    document.documentElement.removeAttribute("data-velorin-shell");
    await expect(api.appInfo()).rejects.toBe("app_info needs the desktop application");
  });
});

describe("events", () => {
  it("delivers payloads in order to subscribed handlers and stops after unsubscribing", async () => {
    const seen: string[] = [];
    const subscribed = events.onScanFailed((error) => seen.push(error));
    const call = lastCall();
    expect(call.cmd).toBe("event:listen");
    expect(JSON.parse(call.args)).toEqual({ event: "scan-failed" });
    replyOk(call, "7");
    const unlisten = await subscribed;

    // A payload that looks like script is only ever data.
    deliver({ kind: "event", name: "scan-failed", payload: JSON.stringify("first") });
    deliver({ kind: "event", name: "scan-finished", payload: "{}" });
    deliver({ kind: "event", name: "scan-failed", payload: JSON.stringify("</script><script>alert(1)</script>") });
    expect(seen).toEqual(["first", "</script><script>alert(1)</script>"]);

    unlisten();
    expect(lastCall().cmd).toBe("event:unlisten");
    expect(JSON.parse(lastCall().args)).toEqual({ event: "scan-failed", id: 7 });
    deliver({ kind: "event", name: "scan-failed", payload: JSON.stringify("late") });
    expect(seen).toHaveLength(2);
  });

  const largeSnapshot = (tag: string) =>
    JSON.stringify({ tag, findings: Array.from({ length: 4000 }, (_, i) => ({ id: `finding-${i}` })) });
  const parsesOf = (spy: { mock: { calls: unknown[][] } }) =>
    spy.mock.calls.filter(([text]) => typeof text === "string" && text.length >= 65536).length;

  it("resolves a reply that repeats a large event's payload to the event's value", async () => {
    const seen: unknown[] = [];
    const subscribed = listen("scan-finished", (payload) => seen.push(payload));
    replyOk(lastCall(), "8");
    const unlisten = await subscribed;
    const large = largeSnapshot("scan");

    const first = api.scan();
    const firstCall = lastCall();
    deliver({ kind: "event", name: "scan-finished", payload: large });
    replyOk(firstCall, large);
    await expect(first).resolves.toBe(seen[0]);
    // Once only: the next reply with that text is parsed again.
    const second = api.scan();
    replyOk(lastCall(), large);
    const value = await second;
    expect(value).not.toBe(seen[0]);
    expect(value).toEqual(seen[0]);
    unlisten();
  });

  // Refresh runs a scan and a tool check at once; their events and replies
  // come in either order. Each large text is parsed once.
  it.each([
    ["check event, scan event, check reply, scan reply", ["event check", "event scan", "reply check", "reply scan"]],
    ["scan event, check event, scan reply, check reply", ["event scan", "event check", "reply scan", "reply check"]],
    ["check event, check reply, scan event, scan reply", ["event check", "reply check", "event scan", "reply scan"]],
  ])("parses each Snapshot once when a scan and a tool check overlap: %s", async (_, steps) => {
    const seen = new Map<string, unknown>();
    const subscribed = listen("scan-finished", (payload) => seen.set((payload as { tag: string }).tag, payload));
    replyOk(lastCall(), "9");
    const unlisten = await subscribed;
    const texts = { scan: largeSnapshot("scan"), check: largeSnapshot("check") };
    const replies = { scan: api.scan(), check: invoke("check_updates") };
    const ids = { scan: calls.at(-2)!, check: lastCall() };
    const parse = vi.spyOn(JSON, "parse");
    for (const step of steps) {
      const [kind, who] = step.split(" ") as ["event" | "reply", "scan" | "check"];
      if (kind === "event") deliver({ kind: "event", name: "scan-finished", payload: texts[who] });
      else replyOk(ids[who], texts[who]);
    }
    await expect(replies.scan).resolves.toBe(seen.get("scan"));
    await expect(replies.check).resolves.toBe(seen.get("check"));
    expect(parsesOf(parse)).toBe(2);
    parse.mockRestore();
    unlisten();
  });

  // What can no longer be repeated is let go: an event that came while no
  // call waited (the core's own scan), and one whose calls have all replied
  // (with another text, or failed). A later reply of the same text is then
  // parsed anew.
  it.each([
    ["no call waited", "none"],
    ["its call replied with another text", "other"],
    ["its call failed", "failed"],
  ])("does not hold a large event's text when %s", async (_, how) => {
    const seen: unknown[] = [];
    const subscribed = listen("scan-finished", (payload) => seen.push(payload));
    replyOk(lastCall(), "10");
    const unlisten = await subscribed;
    const large = largeSnapshot("timer");
    const waiting = how === "none" ? null : invoke("validate");
    const waitingCall = lastCall();
    deliver({ kind: "event", name: "scan-finished", payload: large });
    if (how === "other") replyOk(waitingCall, '{"findings":[]}');
    if (how === "failed") replyError(waitingCall, "refused");
    await waiting?.catch(() => {});

    const later = api.scan();
    replyOk(lastCall(), large);
    const value = await later;
    expect(value).not.toBe(seen[0]);
    expect(value).toEqual(seen[0]);
    unlisten();
  });

  it("rejects the subscription when the shell refuses it", async () => {
    const subscribed = listen("scan-started", () => {});
    replyError(lastCall(), "event:listen is not allowed");
    await expect(subscribed).rejects.toBe("event:listen is not allowed");
  });
});

describe("channels", () => {
  it("is passed as a reference and receives its own messages in order", async () => {
    const received: unknown[] = [];
    const other: unknown[] = [];
    const channel = new Channel((message) => received.push(message));
    const unrelated = new Channel((message) => other.push(message));
    void api.sessionsStart("r1", 80, 24, channel);
    expect(JSON.parse(lastCall().args)).toEqual({
      recordId: "r1",
      cols: 80,
      rows: 24,
      paced: true,
      onEvent: { __velorinChannel: channel.id },
    });

    deliverOnChannel(channel.id, '{"type":"data","data":"aGk="}');
    deliverOnChannel(unrelated.id, '{"type":"closed"}');
    deliverOnChannel(channel.id, '{"type":"closed"}');
    expect(received).toEqual([{ type: "data", data: "aGk=" }, { type: "closed" }]);
    expect(other).toEqual([{ type: "closed" }]);

    channel.close();
    deliverOnChannel(channel.id, '{"type":"data","data":""}');
    expect(received).toHaveLength(2);
  });

  // Output of the core's own shape is read without the JSON parser; any
  // other text must still read exactly as JSON says.
  it.each([
    ["output", '{"type":"data","data":"aGk="}', { type: "data", data: "aGk=" }],
    ["empty output", '{"type":"data","data":""}', { type: "data", data: "" }],
    ["an escape in the data", '{"type":"data","data":"aG\\u0041k="}', { type: "data", data: "aGAk=" }],
    ["more members after the data", '{"type":"data","data":"aGk=","x":"y"}', { type: "data", data: "aGk=", x: "y" }],
    ["an error", '{"type":"error","message":"gone"}', { type: "error", message: "gone" }],
    ["text that is not JSON", '{"type":"data","data":"aGk', null],
  ])("reads %s as its JSON says", (_label, payload, expected) => {
    const received: unknown[] = [];
    const channel = new Channel((message) => received.push(message));
    void api.sessionsStart("r1", 80, 24, channel);
    deliverOnChannel(channel.id, payload);
    expect(received).toEqual([expected]);
    channel.close();
  });

  it("drops a message with no channel number", () => {
    const received: unknown[] = [];
    const channel = new Channel((message) => received.push(message));
    void api.sessionsStart("r1", 80, 24, channel);
    window.dispatchEvent(new CustomEvent("velorin:channel", { detail: '{"type":"closed"}' }));
    window.dispatchEvent(new CustomEvent("velorin:channel", { detail: `\n{"type":"closed"}` }));
    expect(received).toEqual([]);
    channel.close();
  });
});

describe("errorText", () => {
  it.each([
    ["a string as it is", "boom", "boom"],
    ["an error's message", new Error("bad"), "bad"],
    ["a plain object as JSON", { code: 1 }, '{"code":1}'],
    ["null as JSON", null, "null"],
  ])("gives %s", (_label, input, expected) => {
    expect(errorText(input)).toBe(expected);
  });
});
