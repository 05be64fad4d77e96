// The Harness page's filters, applied in stages so each control counts what
// the stages before it leave.
import { ownerLabel } from "../api/classify";
import { groupKind, hostLabels, kindGroupText, kindOrder, type GroupKind } from "../api/labels";
import type { Host } from "../api/records";
import type { LibraryEntry } from "./groupLibrary";

export interface LibraryFilters {
  query: string;
  type: "all" | GroupKind;
  provider: "all" | Host;
  hideVelorin: boolean;
}

export const emptyLibraryFilters: LibraryFilters = { query: "", type: "all", provider: "all", hideVelorin: false };

export const filtersActive = (filters: LibraryFilters): boolean =>
  filters.query !== "" || filters.type !== "all" || filters.provider !== "all" || filters.hideVelorin;

export interface LibraryView {
  // After the hide switch.
  kept: LibraryEntry[];
  // After the provider.
  providerEntries: LibraryEntry[];
  // After type and query: the rows.
  shown: LibraryEntry[];
  // Every kind group any entry has, in display order.
  typeOptions: GroupKind[];
  hostCount: (host: Host) => number;
  typeCount: (kind: GroupKind) => number;
}

function searchText(entry: LibraryEntry): string {
  const item = entry.item;
  const texts = [
    item.name,
    item.description,
    kindGroupText(item.kind),
    ownerLabel(item),
    ...entry.hosts.map((host) => hostLabels[host]),
    ...entry.installations.flatMap(({ item: installed }) => [installed.path, installed.linkTarget]),
  ];
  return texts
    .filter((text): text is string => !!text)
    .join(" ")
    .toLocaleLowerCase();
}

export function viewLibrary(entries: readonly LibraryEntry[], filters: LibraryFilters): LibraryView {
  const kept = filters.hideVelorin ? entries.filter((entry) => entry.item.owner !== "velorin") : [...entries];
  const provider = filters.provider;
  const providerEntries = provider === "all" ? kept : kept.filter((entry) => entry.hosts.includes(provider));
  const query = filters.query.trim().toLocaleLowerCase();
  const shown = providerEntries.filter(
    (entry) =>
      (filters.type === "all" || groupKind(entry.item.kind) === filters.type) &&
      (query === "" || searchText(entry).includes(query)),
  );
  const present = new Set(entries.map((entry) => groupKind(entry.item.kind)));
  return {
    kept,
    providerEntries,
    shown,
    typeOptions: kindOrder.filter((kind) => present.has(kind)),
    hostCount: (host) => kept.filter((entry) => entry.hosts.includes(host)).length,
    typeCount: (kind) => providerEntries.filter((entry) => groupKind(entry.item.kind) === kind).length,
  };
}
