// The global harness library: the hosts' items merged so that an entry
// several agents load from one place is one row.
import { groupKind, kindOrder } from "../api/labels";
import type { Host, HostRecord, Item } from "../api/records";

export interface Installation {
  host: Host;
  item: Item;
}

export interface LibraryEntry {
  key: string;
  installations: Installation[];
  hosts: Host[];
  item: Item;
}

export const hostOrder: readonly Host[] = ["claude", "codex", "omp"];

// Character codes, not locale order: the same order on every machine.
const compareCodes = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// The hook's own tag ("#hook:EVENT:N") tells two hooks of one file apart.
function hookTag(item: Item): string {
  if (item.kind !== "hook") return "";
  const start = item.id.indexOf("#hook:");
  if (start < 0 || !/:\d+$/.test(item.id)) return "";
  return item.id.slice(start);
}

export function groupLibrary(hosts: readonly HostRecord[], os: string): LibraryEntry[] {
  const windows = os.toLowerCase() === "windows";
  const normalise = (path: string) => (windows ? path.replaceAll("\\", "/").toLowerCase() : path);
  const target = (item: Item) => normalise(item.linkTarget ?? item.path);

  const entries = new Map<string, { key: string; installations: Installation[] }>();
  for (const record of hosts) {
    for (const item of record.items) {
      const key = JSON.stringify([item.kind, item.name, target(item), hookTag(item)]);
      const entry = entries.get(key);
      if (entry) entry.installations.push({ host: record.host, item });
      else entries.set(key, { key, installations: [{ host: record.host, item }] });
    }
  }

  const list: LibraryEntry[] = [];
  for (const { key, installations } of entries.values()) {
    installations.sort(
      (a, b) =>
        hostOrder.indexOf(a.host) - hostOrder.indexOf(b.host) ||
        compareCodes(normalise(a.item.path), normalise(b.item.path)) ||
        compareCodes(a.item.path, b.item.path) ||
        compareCodes(a.item.id, b.item.id),
    );
    const hostsOf = hostOrder.filter((host) => installations.some((installation) => installation.host === host));
    const findingIds = [...new Set(installations.flatMap((installation) => installation.item.findingIds))].sort(
      compareCodes,
    );
    list.push({
      key,
      installations,
      hosts: hostsOf,
      item: { ...installations[0].item, visibleTo: hostsOf, findingIds },
    });
  }
  return list.sort(
    (a, b) =>
      kindOrder.indexOf(groupKind(a.item.kind)) - kindOrder.indexOf(groupKind(b.item.kind)) ||
      compareCodes(a.item.name, b.item.name) ||
      compareCodes(target(a.item), target(b.item)) ||
      compareCodes(a.key, b.key),
  );
}
