// Which paths the file viewer opens.
import type { Item } from "../api/records";
import { baseName } from "../i18n/format";

// A file name with an extension of ASCII letters or digits.
export function canPreview(path: string): boolean {
  return /\.[A-Za-z0-9]+$/.test(baseName(path));
}

// The file an item shows in the viewer: its link target (or path) when that
// is a file; a skill folder shows its SKILL.md.
export function itemPreviewPath(item: Item): string | null {
  const path = item.linkTarget ?? item.path;
  if (canPreview(path)) return path;
  if (item.kind !== "skill") return null;
  const separator = path.includes("\\") ? "\\" : "/";
  return path.endsWith(separator) ? `${path}SKILL.md` : `${path}${separator}SKILL.md`;
}
