import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { spanishTexts, textGroups } from "./texts";

const uiRoot = resolve(__dirname, "../..");
const groupFiles = ["t1.json", "t2.json", "t3.json"].map((name) => join(uiRoot, "locales/es", name));

// The keys of a table file as written, so a key written twice in one file
// (which JSON.parse would quietly merge) still counts twice.
function writtenKeys(file: string): string[] {
  const keys: string[] = [];
  for (const line of readFileSync(file, "utf8").split("\n")) {
    const match = line.match(/^ {2}("(?:[^"\\]|\\.)*"):/);
    if (match) keys.push(JSON.parse(match[1]) as string);
  }
  return keys;
}

const placeholders = (text: string) => (text.match(/\{\{[^}]*\}\}/g) ?? []).sort();

describe("the Spanish table", () => {
  it("holds 362, 199 and 140 keys, merged into 701, none written twice", () => {
    const written = groupFiles.map(writtenKeys);
    expect(written.map((keys) => keys.length)).toEqual([362, 199, 140]);
    expect(textGroups.map((group) => Object.keys(group).length)).toEqual([362, 199, 140]);
    expect(new Set(written.flat()).size).toBe(701);
    expect(Object.keys(spanishTexts)).toHaveLength(701);
  });

  it("gives every key a non-empty Spanish text with exactly the key's placeholders", () => {
    const wrong = Object.entries(spanishTexts).filter(
      ([key, text]) => text.trim() === "" || placeholders(key).join() !== placeholders(text).join(),
    );
    expect(wrong).toEqual([]);
  });

  it.each([
    ["Overview", "Resumen"],
    ["Foreign", "Otras fuentes"],
    ["Essentials", "Lo esencial"],
    ["Harness folder", "Carpeta del harness"],
    ["Validated {{count}} findings", "{{count}} hallazgos validados"],
    ["{{count}} findings awaiting review", "{{count}} hallazgos pendientes de revisión"],
    ["{{name}} {{limit}}: {{percent}}% left", "{{name}} {{limit}}: queda el {{percent}}%"],
    ["Toggle sidebar (Ctrl+B)", "Mostrar u ocultar la barra lateral (Ctrl+B)"],
    ["Start at login", "Abrir al iniciar sesión"],
    ["Velorin Testing does not update itself.", "Velorin Testing no se actualiza solo."],
    ["Testing", "Pruebas"],
    ["On", "Activado"],
    ["Off", "Desactivado"],
    ["Step {{current}} of {{total}}", "Paso {{current}} de {{total}}"],
    ["{{owner}} {{kind}}", "{{kind}} ({{owner}})"],
    ["1 selected", "1 seleccionado"],
    ["{{count}} selected", "{{count}} seleccionados"],
    ["Clear", "Quitar selección"],
  ])("translates %j as %j", (key, spanish) => {
    expect(spanishTexts[key]).toBe(spanish);
  });

  it("keeps the typographic characters of its keys", () => {
    expect(spanishTexts["Checking…"]).toBeDefined();
    expect(spanishTexts["Forecast at this window’s pace"]).toBeDefined();
    expect(spanishTexts["No project matches “{{query}}”"]).toBeDefined();
  });
});

function sourceFiles(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

// A string literal in double quotes, single quotes or backticks without
// substitutions.
const literal = String.raw`"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'|\x60[^\x60$\\]*\x60`;
const textCall = new RegExp(String.raw`\b(?:t|markText)\(\s*(${literal})`, "g");

function literalValue(text: string): string {
  if (text.startsWith("`")) return text.slice(1, -1);
  if (text.startsWith("'")) return JSON.parse(`"${text.slice(1, -1).replace(/\\'/g, "'").replace(/"/g, '\\"')}"`);
  return JSON.parse(text) as string;
}

describe("the page's texts", () => {
  it("are all keys of the table", () => {
    const found: Array<{ file: string; text: string }> = [];
    for (const file of sourceFiles(join(uiRoot, "src"))) {
      for (const match of readFileSync(file, "utf8").matchAll(textCall)) {
        found.push({ file: file.slice(uiRoot.length + 1), text: literalValue(match[1]) });
      }
    }
    // The scan itself sees the texts it is meant to see.
    expect(found.some(({ text }) => text === "Could not save settings")).toBe(true);
    expect(found.some(({ text }) => text === "Velorin drift")).toBe(true);
    expect(found.filter(({ text }) => !(text in spanishTexts))).toEqual([]);
  });
});
