// The label tables every page uses. English texts are translation keys,
// marked here and translated where they are drawn; the host names and MCP
// stay as they are in every language.
import { markText, t } from "../i18n/i18n";
import type { FindingCategory, Host, ItemKind, Owner, ProjectKind, Severity } from "./records";

export const hostLabels: Record<Host, string> = { claude: "Claude Code", codex: "Codex", omp: "OMP" };

export const categoryLabels: Record<FindingCategory, string> = {
  velorinDrift: markText("Velorin drift"),
  velorinMissing: markText("Velorin missing"),
  harnessFormat: markText("Harness format"),
  brokenLink: markText("Broken link"),
  foreignBlock: markText("Foreign block"),
  unknownContent: markText("Unknown content"),
  foreignEntry: markText("Foreign entry"),
  hostSetting: markText("Host setting"),
  retiredTool: markText("Leftover tool"),
  hostMissing: markText("Host missing"),
  projectInstructions: markText("Instructions"),
  claudeShadowsAgents: markText("Shadowed instructions"),
  projectSkills: markText("Skills"),
  blindSpot: markText("Blind spot"),
  nameClash: markText("Name clash"),
  projectSubagents: markText("Subagents"),
  projectHooks: markText("Hooks"),
  projectMcp: "MCP",
  projectSettings: markText("Settings"),
  foreignHarness: markText("Foreign harness"),
  missingDevices: markText("No devices"),
  scanError: markText("Scan error"),
};

// Item groups fold a section of an instruction file into instructions.
export type GroupKind = Exclude<ItemKind, "instructionBlock">;
export const groupKind = (kind: ItemKind): GroupKind => (kind === "instructionBlock" ? "instructions" : kind);

export const kindGroupLabels: Record<ItemKind, string> = {
  instructions: markText("Instructions"),
  instructionBlock: markText("Instructions"),
  rule: markText("Rules"),
  skill: markText("Skills"),
  subagent: markText("Subagents"),
  hook: markText("Hooks"),
  extension: markText("Extensions"),
  mcp: "MCP",
  setting: markText("Settings"),
};

export const kindLabels: Record<ItemKind, string> = {
  instructions: markText("Instructions"),
  instructionBlock: markText("Instruction section"),
  rule: markText("Rule"),
  skill: markText("Skill"),
  subagent: markText("Subagent"),
  hook: markText("Hook"),
  extension: markText("Extension"),
  mcp: markText("MCP server"),
  setting: markText("Setting"),
};

// The display order of item groups.
export const kindOrder: readonly GroupKind[] = [
  "instructions",
  "skill",
  "subagent",
  "hook",
  "mcp",
  "setting",
  "rule",
  "extension",
];

export const ownerOrder: readonly Owner[] = ["velorin", "project", "thirdParty", "unknown"];
export const ownerLabels: Record<Owner, string> = {
  velorin: "Velorin",
  project: markText("Project"),
  thirdParty: markText("Third party"),
  unknown: markText("Unknown"),
};

export type ReviewRank = "error" | "changed" | "unreviewed" | "validated";
export const reviewRankOrder: readonly ReviewRank[] = ["error", "changed", "unreviewed", "validated"];
export const reviewRankLabels: Record<ReviewRank, string> = {
  error: markText("Error"),
  changed: markText("Changed"),
  unreviewed: markText("Unreviewed"),
  validated: markText("Validated"),
};

export const severityOrder: readonly Severity[] = ["error", "warning", "info"];
export const severityLabels: Record<Severity, string> = {
  error: markText("Error"),
  warning: markText("Warning"),
  info: markText("Info"),
};
export const severityRank: Record<Severity, number> = { error: 0, warning: 1, info: 2 };

export type FacetKey =
  | "instructions"
  | "skills"
  | "subagents"
  | "hooks"
  | "mcp"
  | "settings"
  | "blindSpots"
  | "foreign"
  | "devices";

export interface ProjectFacet {
  key: FacetKey;
  label: string;
  categories: readonly FindingCategory[];
}

// The nine facets of a project, in display order.
export const projectFacets: readonly ProjectFacet[] = [
  { key: "instructions", label: markText("Instructions"), categories: ["projectInstructions", "claudeShadowsAgents"] },
  { key: "skills", label: markText("Skills"), categories: ["projectSkills", "nameClash"] },
  { key: "subagents", label: markText("Subagents"), categories: ["projectSubagents"] },
  { key: "hooks", label: markText("Hooks"), categories: ["projectHooks"] },
  { key: "mcp", label: "MCP", categories: ["projectMcp"] },
  { key: "settings", label: markText("Settings"), categories: ["projectSettings"] },
  { key: "blindSpots", label: markText("Blind spots"), categories: ["blindSpot"] },
  { key: "foreign", label: markText("Foreign"), categories: ["foreignHarness"] },
  { key: "devices", label: markText("Devices"), categories: ["missingDevices"] },
];

export const projectKindLabels: Record<ProjectKind, string> = {
  repo: markText("Repository"),
  worktree: markText("Worktree"),
  nested: markText("Nested"),
  folder: markText("Folder"),
};

// The labels in the current language ("MCP" stays as it is in every
// language).
export const categoryText = (category: FindingCategory): string =>
  category === "projectMcp" ? categoryLabels.projectMcp : t(categoryLabels[category]);

export const kindGroupText = (kind: ItemKind): string => (kind === "mcp" ? kindGroupLabels.mcp : t(kindGroupLabels[kind]));

export const kindText = (kind: ItemKind): string => t(kindLabels[kind]);
