// The icons of item kinds, finding categories, project facets and project
// kinds. Things that mean the same share one icon.
import {
  Archive,
  Blocks,
  Bot,
  Boxes,
  CircleAlert,
  Copy,
  FileInput,
  FileQuestion,
  FileText,
  Folder,
  FolderGit2,
  FolderTree,
  FolderX,
  GitBranch,
  GitCompare,
  Layers,
  MonitorSmartphone,
  EyeOff,
  PackageX,
  Plug,
  Puzzle,
  Scale,
  SlidersHorizontal,
  Sparkles,
  Unlink,
  Webhook,
  type LucideIcon,
} from "lucide-react";
import type { FacetKey } from "../api/labels";
import type { FindingCategory, ItemKind, ProjectKind } from "../api/records";

export const instructionsIcon = FileText;
export const openFileIcon = FileText;
const skillIcon = Sparkles;
const subagentIcon = Bot;
const hookIcon = Webhook;
const mcpIcon = Plug;
const settingIcon = SlidersHorizontal;
const blindSpotIcon = EyeOff;
export const foreignIcon = Boxes;
const devicesIcon = MonitorSmartphone;
const formatIcon = FileQuestion;
export const repoIcon = FolderGit2;
export const notInstalledIcon = PackageX;
export const errorMarkIcon = CircleAlert;

export const kindIcons: Record<ItemKind, LucideIcon> = {
  instructions: instructionsIcon,
  instructionBlock: instructionsIcon,
  skill: skillIcon,
  subagent: subagentIcon,
  hook: hookIcon,
  mcp: mcpIcon,
  setting: settingIcon,
  rule: Scale,
  extension: Puzzle,
};

export const categoryIcons: Record<FindingCategory, LucideIcon> = {
  velorinDrift: GitCompare,
  velorinMissing: FolderX,
  harnessFormat: formatIcon,
  brokenLink: Unlink,
  foreignBlock: Blocks,
  unknownContent: formatIcon,
  foreignEntry: FileInput,
  hostSetting: settingIcon,
  retiredTool: Archive,
  hostMissing: notInstalledIcon,
  projectInstructions: instructionsIcon,
  claudeShadowsAgents: Layers,
  projectSkills: skillIcon,
  blindSpot: blindSpotIcon,
  nameClash: Copy,
  projectSubagents: subagentIcon,
  projectHooks: hookIcon,
  projectMcp: mcpIcon,
  projectSettings: settingIcon,
  foreignHarness: foreignIcon,
  missingDevices: devicesIcon,
  scanError: errorMarkIcon,
};

export const facetIcons: Record<FacetKey, LucideIcon> = {
  instructions: instructionsIcon,
  skills: skillIcon,
  subagents: subagentIcon,
  hooks: hookIcon,
  mcp: mcpIcon,
  settings: settingIcon,
  blindSpots: blindSpotIcon,
  foreign: foreignIcon,
  devices: devicesIcon,
};

export const projectKindIcons: Record<ProjectKind, LucideIcon> = {
  repo: repoIcon,
  nested: FolderTree,
  folder: Folder,
  worktree: GitBranch,
};

// The pages that share an icon with a kind.
export const foreignPageIcon = foreignIcon;
export const projectsPageIcon = repoIcon;
