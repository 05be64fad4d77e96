import { describe, expect, it } from "vitest";
import { item } from "../test-support/records";
import { textLines } from "./NumberedText";
import { canPreview, itemPreviewPath } from "./preview";

describe("canPreview", () => {
  it.each([
    ["/a/SKILL.md", true],
    ["/a/config.toml", true],
    ["/a/file.d2", true],
    ["/a.d/file", false],
    ["/a/file.", false],
    ["/a/file.tar-gz", false],
    ["/a/.bashrc", true],
    ["/a/skill", false],
  ])("%s: %s", (path, expected) => {
    expect(canPreview(path)).toBe(expected);
  });
});

describe("itemPreviewPath", () => {
  it.each([
    ["a file path", item("i", { kind: "instructions", path: "/h/AGENTS.md" }), "/h/AGENTS.md"],
    ["the link target first", item("i", { path: "/h/.claude/skills/x", linkTarget: "/v/skills/x.md" }), "/v/skills/x.md"],
    ["a skill folder's SKILL.md", item("i", { kind: "skill", path: "/h/.claude/skills/x" }), "/h/.claude/skills/x/SKILL.md"],
    ["with a backslash folder", item("i", { kind: "skill", path: "C:\\h\\skills\\x" }), "C:\\h\\skills\\x\\SKILL.md"],
    ["a linked skill folder's target", item("i", { kind: "skill", path: "/h/s/x", linkTarget: "/v/x" }), "/v/x/SKILL.md"],
    ["nothing for an MCP server without extension", item("i", { kind: "mcp", path: "/h/.claude.json#mcp" }), null],
    ["nothing for a bare MCP entry", item("i", { kind: "mcp", path: "/h/servers/github" }), null],
  ])("gives %s", (_, subject, expected) => {
    expect(itemPreviewPath(subject)).toBe(expected);
  });
});

describe("textLines", () => {
  it.each([
    ["a final line feed ends the last line", "one\ntwo\n", ["one", "two"]],
    ["a lone line feed is one empty line", "\n", [""]],
    ["CRLF and CR become line feeds", "a\r\nb\rc", ["a", "b", "c"]],
    ["blank lines stay", "a\n\nb", ["a", "", "b"]],
    ["two final line feeds keep one empty line", "a\n\n", ["a", ""]],
    ["no line feed is one line", "solo", ["solo"]],
  ])("%s", (_, text, expected) => {
    expect(textLines(text)).toEqual(expected);
  });
});
