// The sidebar's page entries and the small rules of their marks.
import {
  Bot,
  Gauge,
  Layers,
  ListChecks,
  Settings as SettingsIcon,
  SquareTerminal,
  type LucideIcon,
} from "lucide-react";
import { isOpen } from "../api/classify";
import type { Finding, Snapshot } from "../api/records";
import { markText } from "../i18n/i18n";
import type { Page } from "../stores/nav";
import { foreignPageIcon, projectsPageIcon } from "../widgets/icons";

export interface PageEntry {
  page: Page;
  label: string;
  description: string;
  icon: LucideIcon;
}

export const mainEntries: readonly PageEntry[] = [
  { page: "overview", label: markText("Overview"), description: markText("AI quotas and their forecast"), icon: Gauge },
  {
    page: "sessions",
    label: markText("Sessions"),
    description: markText("Claude Code, Codex and OMP sessions in your projects"),
    icon: SquareTerminal,
  },
  {
    page: "agents",
    label: markText("Agents"),
    description: markText("Claude Code, Codex and OMP: install, update and sign-in"),
    icon: Bot,
  },
];

export const harnessEntries: readonly PageEntry[] = [
  {
    page: "global",
    label: markText("Harness"),
    description: markText("What every agent loads on this machine: instructions, skills and subagents"),
    icon: Layers,
  },
  {
    page: "projects",
    label: markText("Projects"),
    description: markText("Each project's own instructions and skills"),
    icon: projectsPageIcon,
  },
  {
    page: "foreign",
    label: markText("Foreign"),
    description: markText("Agent files Velorin does not manage, and leftovers of old tools"),
    icon: foreignPageIcon,
  },
  { page: "review", label: markText("Review"), description: markText("What changed or needs a decision"), icon: ListChecks },
];

export const settingsEntry: PageEntry = {
  page: "settings",
  label: markText("Settings"),
  description: markText("Velorin code, subscriptions, notifications, language and appearance"),
  icon: SettingsIcon,
};

export const turnOnDescription = markText(
  "Keep a harness folder in Velorin's format, wired into Claude Code, Codex and OMP, and review what they load",
);

// The Review entry's badge: the findings not validated, in the warn colour
// when any of them changed or is an error; none when there are none.
export function reviewBadge(findings: readonly Finding[]): { count: number; warn: boolean } | null {
  const open = findings.filter(isOpen);
  if (open.length === 0) return null;
  return { count: open.length, warn: open.some((f) => f.review === "changed" || f.severity === "error") };
}

// The Agents entry's dot: any agent's tool has a newer version.
export const anyToolUpdate = (snapshot: Snapshot | null): boolean =>
  snapshot?.hosts.some((host) => host.tool.updateAvailable) ?? false;
