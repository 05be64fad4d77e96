// The core's JSON records as the page reads them. The page never writes
// them back, except for a whole changed Settings object sent to be stored.
import type { Language } from "../i18n/i18n";
export type Host = "claude" | "codex" | "omp";
export type Topic = "findings" | "quota" | "updates";
export type Theme = "system" | "light" | "dark";
export type Palette = "warm" | "neutral" | "slate" | "sumi";
export type Fonts = "geist" | "atkinson" | "inter";
// The language setting belongs to the texts; the settings record carries it.
export type { Language } from "../i18n/i18n";

export interface Settings {
  velorinCode: boolean;
  roots: string[];
  harnessPath: string;
  scanIntervalMinutes: number;
  notify: { findings: boolean; quota: boolean; updates: boolean };
  theme: Theme;
  palette: Palette;
  fonts: Fonts;
  hiddenProviders: string[];
  language: Language;
  setupDone: boolean;
}

export interface AppInfo {
  version: string;
  configDir: string;
  testing: boolean;
  // Built with the key its updates are checked against; without it the
  // program never updates itself.
  updateKey: boolean;
}

// --- The Snapshot of one scan -------------------------------------------------

export type InstallMethod = "npm" | "native" | "brew" | "bun" | "unknown";

export type SignIn = { state: "signedIn"; account: string | null } | { state: "signedOut" } | { state: "unknown" };

export interface ToolStatus {
  executable: string | null;
  installMethod: InstallMethod;
  version: string | null;
  latest: string | null;
  updateAvailable: boolean;
  canUpdate: boolean;
  checkedAt: string | null;
  error: string | null;
  signIn: SignIn;
  installCommand: string | null;
}

export type ItemKind =
  | "instructions"
  | "instructionBlock"
  | "skill"
  | "subagent"
  | "hook"
  | "mcp"
  | "setting"
  | "rule"
  | "extension";

export type Owner = "velorin" | "project" | "thirdParty" | "unknown";

export type Removal =
  | { kind: "trash"; path: string }
  | { kind: "hooks"; file: string; match: string; label: string }
  | { kind: "block"; file: string; label: string; name: string };

export interface Item {
  id: string;
  kind: ItemKind;
  name: string;
  path: string;
  linkTarget: string | null;
  owner: Owner;
  ownerLabel: string | null;
  description: string | null;
  visibleTo: Host[];
  findingIds: string[];
  removal: Removal | null;
}

export interface HostRecord {
  host: Host;
  label: string;
  installed: boolean;
  version: string | null;
  homes: string[];
  items: Item[];
  tool: ToolStatus;
}

export type ProjectKind = "repo" | "nested" | "folder" | "worktree";

export interface ProjectGit {
  branch: string | null;
  head: string | null;
  upstream: string | null;
  ahead: number;
  behind: number;
  dirty: number;
  lastCommit: { hash: string; date: string; subject: string } | null;
  worktrees: string[];
}

export interface Project {
  id: string;
  name: string;
  path: string;
  root: string;
  kind: ProjectKind;
  parentId: string | null;
  git: ProjectGit | null;
  version: { value: string; source: string } | null;
  devices: string | null;
  findingIds: string[];
  items: Item[];
}

export interface ForeignTool {
  id: string;
  name: string;
  path: string;
  lastModified: string | null;
  harnessFiles: string[];
  findingIds: string[];
}

export type FindingCategory =
  | "velorinDrift"
  | "velorinMissing"
  | "harnessFormat"
  | "brokenLink"
  | "foreignBlock"
  | "unknownContent"
  | "foreignEntry"
  | "hostSetting"
  | "retiredTool"
  | "hostMissing"
  | "projectInstructions"
  | "claudeShadowsAgents"
  | "projectSkills"
  | "blindSpot"
  | "nameClash"
  | "projectSubagents"
  | "projectHooks"
  | "projectMcp"
  | "projectSettings"
  | "foreignHarness"
  | "missingDevices"
  | "scanError";

export type Severity = "error" | "warning" | "info";
export type Review = "unreviewed" | "validated" | "changed";

export type FindingScope =
  | { kind: "global"; host: Host | null }
  | { kind: "project"; projectId: string }
  | { kind: "foreign"; toolId: string };

export interface Finding {
  id: string;
  scope: FindingScope;
  category: FindingCategory;
  severity: Severity;
  title: string;
  detail: string;
  paths: string[];
  hash: string;
  review: Review;
  validatable: boolean;
  validatedAt: string | null;
  note: string | null;
  removal: Removal | null;
}

export interface SyncStatus {
  ok: boolean;
  drift: string[];
  error: string | null;
}

export interface HarnessStatus {
  path: string;
  present: boolean;
  branch: string | null;
  head: string | null;
  dirty: number;
  ahead: number;
  behind: number;
  sync: SyncStatus;
}

export interface Snapshot {
  scannedAt: string;
  durationMs: number;
  device: { os: string; hostname: string; home: string };
  velorin: HarnessStatus;
  hosts: HostRecord[];
  projects: Project[];
  foreignTools: ForeignTool[];
  findings: Finding[];
}

// --- Removal and clean-up -------------------------------------------------------

export interface RemovalPlan {
  removal: Removal;
  summary: string;
  changes: string[];
  recovery: string;
}

export type CleanupKind = "block" | "link" | "codexSettings" | "instructionFile" | "folder" | "autostart" | "appData";

export interface CleanupEntry {
  kind: CleanupKind;
  path: string;
}

export interface CleanupReport {
  done: string[];
  failed: string[];
}

// --- Quotas -----------------------------------------------------------------------

export type Provider = "codex" | "claude";

export interface QuotaWindow {
  provider: Provider;
  id: string;
  label: string;
  usedPercent: number;
  resetsAt: number | null;
  durationMinutes: number | null;
}

export interface QuotaAccount {
  provider: Provider;
  email: string | null;
  plan: string | null;
}

export interface QuotaPoint {
  provider: Provider;
  id: string;
  observedAt: number;
  usedPercent: number;
  resetsAt: number | null;
}

export interface QuotaSnapshot {
  windows: QuotaWindow[];
  accounts: QuotaAccount[];
  history: QuotaPoint[];
  codexError: string | null;
  claudeError: string | null;
  missing: Provider[];
  historyError: string | null;
  refreshedAt: number | null;
}

// --- Spaces, sessions and terminals ------------------------------------------------

export type SessionState = "unknown" | "idle" | "working" | "waiting" | "running" | "ended";

// The question of a quit held by active sessions: whether closing the
// window would keep the program running, in the tray, instead.
export interface QuitQuestion {
  closesToTray: boolean;
}

export interface SessionView {
  id: string;
  spaceId: string;
  agent: Host;
  cwd: string;
  state: SessionState;
  sessionId: string | null;
  sessionFile: string | null;
  title: string | null;
  updatedAt: string | null;
  createdAt: string;
  connectionId: string | null;
  canResume: boolean;
  started: boolean;
}

export interface Space {
  id: string;
  name: string;
  path: string;
  git: boolean;
}

export interface Worktree {
  path: string;
  branch: string | null;
  head: string | null;
  isMain: boolean;
  available: boolean;
  prunable: string | null;
}

// "probe": the core asks whether the page is still there while the output
// waits for it; it carries nothing.
export type TerminalEvent =
  | { type: "data"; data: string }
  | { type: "probe" }
  | { type: "error"; message: string }
  | { type: "closed" };

// --- Agent tools and the program's own updates ---------------------------------------

export interface ToolResult {
  host: Host;
  ok: boolean;
  message: string;
  logPath: string | null;
  tool: ToolStatus;
}

export interface InstallLine {
  host: Host;
  line: string;
}

export interface AppUpdateInfo {
  currentVersion: string;
  version: string;
  notes: string | null;
  date: string | null;
}

export interface DownloadProgress {
  downloaded: number;
  total: number | null;
}
