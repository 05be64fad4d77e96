// Terminal bytes as the core's commands carry them: standard base64.

// Bytes are turned into a binary string in slices, so no single conversion
// step handles more than this many bytes.
const SLICE = 32768;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(start, start + SLICE));
  }
  return btoa(binary);
}

// The text's UTF-8 bytes in base64 (with padding).
export function encodeInputText(text: string): string {
  return bytesToBase64(new TextEncoder().encode(text));
}

// The emulator reports binary data as a string of byte values.
export function encodeBinaryInput(data: string): string {
  const bytes = new Uint8Array(data.length);
  for (let i = 0; i < data.length; i++) bytes[i] = data.charCodeAt(i) & 0xff;
  return bytesToBase64(bytes);
}

// The engine's own decoder where it has one: a flood of output is mostly
// this decoding, which the engine does far faster than a loop here.
const fromBase64 = (Uint8Array as unknown as { fromBase64?: (data: string) => Uint8Array }).fromBase64;

// Throws on text that is not base64.
export function base64ToBytes(data: string): Uint8Array {
  if (fromBase64) return fromBase64(data);
  const binary = atob(data);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// How many bytes padded base64 text stands for, without decoding it.
export function base64Length(data: string): number {
  const padding = data.endsWith("==") ? 2 : data.endsWith("=") ? 1 : 0;
  return Math.max(0, Math.floor(data.length / 4) * 3 - padding);
}
