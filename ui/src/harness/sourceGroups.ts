// The Foreign page's source groups: entries by who made them, named sources
// first, unattributed ones after.
import { ownerLabel } from "../api/classify";
import type { LibraryEntry } from "./groupLibrary";

export interface SourceGroupData {
  label: string;
  entries: LibraryEntry[];
}

export function sourceGroups(entries: readonly LibraryEntry[]): SourceGroupData[] {
  const groups = new Map<string, SourceGroupData>();
  for (const entry of entries) {
    const label = ownerLabel(entry.item);
    const group = groups.get(label);
    if (group) group.entries.push(entry);
    else groups.set(label, { label, entries: [entry] });
  }
  const unknown = (group: SourceGroupData) => (group.entries[0].item.owner === "unknown" ? 1 : 0);
  return [...groups.values()].sort((a, b) => unknown(a) - unknown(b) || a.label.localeCompare(b.label));
}
