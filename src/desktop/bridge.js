// The desktop shell's side of the page bridge. It runs in an isolated script
// world of the main web view's top frame only, where the message handler
// "velorin" exists; the page reaches it through window events whose details
// are JSON texts, and never sees the handler itself.
(() => {
  "use strict";
  const handler = window.webkit.messageHandlers.velorin;
  // A reply or an event goes as a small JSON head, a line feed and the
  // core's JSON text as it came (none for an error): a Snapshot is large,
  // and escaping it into the head would cost a pass on each side and a
  // second parse on the page. The head never holds a raw line feed.
  const post = (head, payload = "") =>
    window.dispatchEvent(new CustomEvent("velorin:message", { detail: `${JSON.stringify(head)}\n${payload}` }));
  // A channel's message goes as its number, a line feed and the core's JSON
  // text as it came: a terminal's output is most of what crosses the bridge,
  // and wrapping it in JSON once more would cost a pass on each side over
  // every byte.
  const postToChannel = (channel, payload) =>
    window.dispatchEvent(new CustomEvent("velorin:channel", { detail: `${channel}\n${payload}` }));

  window.addEventListener("velorin:call", (event) => {
    const detail = event.detail;
    if (typeof detail !== "string") return;
    let call;
    try {
      call = JSON.parse(detail);
    } catch {
      return;
    }
    if (typeof call.id !== "number" || typeof call.cmd !== "string" || typeof call.args !== "string") return;
    handler.postMessage({ cmd: call.cmd, args: call.args }).then(
      (reply) =>
        reply[0] === true
          ? post({ kind: "reply", id: call.id, ok: true }, String(reply[1]))
          : post({ kind: "reply", id: call.id, ok: false, error: String(reply[1]) }),
      (error) =>
        post({ kind: "reply", id: call.id, ok: false, error: String((error && error.message) || error) }),
    );
  });

  // Called by the shell with its arguments bound as values: events and
  // channel messages, in the order the core sent them, as a flat list of
  // kind, key and payload.
  globalThis.__velorinDeliver = (items) => {
    if (!Array.isArray(items)) return;
    for (let i = 0; i + 2 < items.length; i += 3) {
      const [kind, key, payload] = [items[i], items[i + 1], items[i + 2]];
      if (kind === "event") post({ kind, name: key }, String(payload));
      else if (kind === "channel") postToChannel(key, payload);
    }
  };

  document.documentElement.setAttribute("data-velorin-shell", "");
})();
