// The events the core pushes. Each method subscribes one handler and
// resolves to the function that ends the subscription.
import { listen, type Unlisten } from "./transport";
import type {
  AppUpdateInfo,
  DownloadProgress,
  InstallLine,
  QuitQuestion,
  QuotaSnapshot,
  Settings,
  Snapshot,
  ToolResult,
} from "./records";

export const events = {
  onScanStarted: (handler: () => void): Promise<Unlisten> => listen<null>("scan-started", () => handler()),
  onScanFinished: (handler: (snapshot: Snapshot) => void) => listen<Snapshot>("scan-finished", handler),
  onScanFailed: (handler: (error: string) => void) => listen<string>("scan-failed", handler),
  onUpdateFinished: (handler: (result: ToolResult) => void) => listen<ToolResult>("update-finished", handler),
  onInstallOutput: (handler: (line: InstallLine) => void) => listen<InstallLine>("install-output", handler),
  onInstallFinished: (handler: (result: ToolResult) => void) => listen<ToolResult>("install-finished", handler),
  onAppUpdateAvailable: (handler: (info: AppUpdateInfo) => void) =>
    listen<AppUpdateInfo>("app-update-available", handler),
  onAppUpdateOpen: (handler: () => void): Promise<Unlisten> => listen<null>("app-update-open", () => handler()),
  onAppUpdateProgress: (handler: (progress: DownloadProgress) => void) =>
    listen<DownloadProgress>("app-update-progress", handler),
  onNotificationOpen: (handler: (page: string) => void) => listen<string>("notification-open", handler),

  // Subscribed directly by the quota store and the Sessions page.
  onQuotaUpdated: (handler: (quota: QuotaSnapshot) => void) => listen<QuotaSnapshot>("quota-updated", handler),
  // Whether closing the window instead keeps the program running, in the
  // tray (none where no tray host runs: closing the window is the quit).
  onSessionsExitRequested: (handler: (question: QuitQuestion) => void): Promise<Unlisten> =>
    listen<QuitQuestion | null>("sessions-exit-requested", (question) =>
      handler({ closesToTray: question?.closesToTray === true }),
    ),
  onSessionsExitError: (handler: (error: string) => void) => listen<string>("sessions-exit-error", handler),
  // Another process (velorin-cmd, a second program) changed the projects
  // and sessions, or the settings, and the core took the change over.
  onSessionsChanged: (handler: () => void): Promise<Unlisten> => listen<null>("sessions-changed", () => handler()),
  onSettingsChanged: (handler: (settings: Settings) => void) => listen<Settings>("settings-changed", handler),
};
