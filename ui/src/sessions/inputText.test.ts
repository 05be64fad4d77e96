import { describe, expect, it } from "vitest";
import { ConnectionOwner } from "./connectionOwner";
import { base64Length, base64ToBytes, encodeBinaryInput, encodeInputText } from "./inputText";

describe("encodeInputText", () => {
  it("gives the UTF-8 bytes in padded base64", () => {
    expect(encodeInputText("héllo")).toBe("aMOpbGxv");
    expect(encodeInputText("a")).toBe("YQ==");
  });

  it("keeps a long text whole across its conversion slices", () => {
    const text = "é".repeat(40_000) + "z";
    expect(new TextDecoder().decode(base64ToBytes(encodeInputText(text)))).toBe(text);
  });

  it("sends binary data as its byte values", () => {
    expect([...base64ToBytes(encodeBinaryInput("\x1b[M \xff"))]).toEqual([0x1b, 0x5b, 0x4d, 0x20, 0xff]);
  });
});

describe("base64Length", () => {
  it("counts the bytes the text decodes to, padding or not", () => {
    for (const bytes of ["", "a", "ab", "abc", "abcd", "\xff\x00\xfe\x01\xfd"]) {
      const text = btoa(bytes);
      expect(base64Length(text), text).toBe(bytes.length);
      expect(base64ToBytes(text).length, text).toBe(bytes.length);
    }
  });
});

describe("ConnectionOwner", () => {
  it("runs each step after the earlier ones settled; a failure blocks nothing", async () => {
    const owner = new ConnectionOwner();
    const order: string[] = [];
    let release!: () => void;
    const first = owner.transition(
      () =>
        new Promise<void>((resolve) => {
          order.push("first begins");
          release = resolve;
        }),
    );
    const second = owner.transition(async () => {
      order.push("second");
      throw new Error("second failed");
    });
    const third = owner.transition(async () => {
      order.push("third");
      return 3;
    });
    await Promise.resolve();
    expect(order).toEqual(["first begins"]);
    release();
    await first;
    await expect(second).rejects.toThrow("second failed");
    await expect(third).resolves.toBe(3);
    expect(order).toEqual(["first begins", "second", "third"]);
  });
});
