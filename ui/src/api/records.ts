// The core's JSON records as far as the page reads them today. The pages
// that show them add their fields as they come.
export type Host = "claude" | "codex" | "omp";
export type Topic = "findings" | "quota" | "updates";
export type Theme = "system" | "light" | "dark";
export type Palette = "warm" | "neutral" | "slate" | "sumi";
export type Fonts = "geist" | "atkinson" | "inter";
export type Language = "system" | "en" | "es";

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
}

// Records whose shape the pages define when they are built.
export type Snapshot = Record<string, unknown>;
export type Removal = Record<string, unknown>;
export type RemovalPlan = Record<string, unknown>;
export type CleanupEntry = Record<string, unknown>;
export type CleanupReport = Record<string, unknown>;
export type ToolResult = { host: Host; ok: boolean; message: string; logPath: string | null; tool: unknown };
export type InstallLine = { host: Host; line: string };
export type AppUpdateInfo = { currentVersion: string; version: string; notes: string | null; date: string | null };
export type DownloadProgress = { downloaded: number; total: number | null };
export type QuotaSnapshot = Record<string, unknown>;
export type SessionView = Record<string, unknown>;
export type Space = { id: string; name: string; path: string; git: boolean };
export type Worktree = Record<string, unknown>;
export type TerminalEvent =
  | { type: "data"; data: string }
  | { type: "error"; message: string }
  | { type: "closed" };
