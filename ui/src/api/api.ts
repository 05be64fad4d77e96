// The one place that knows the core's command names. Every method sends one
// named command with a JSON object of camelCase keys and returns a promise
// of the reply; a failure rejects with the core's error text.
import { Channel, invoke } from "./transport";
import type {
  AppInfo,
  AppUpdateInfo,
  CleanupEntry,
  CleanupReport,
  Host,
  QuotaSnapshot,
  Removal,
  RemovalPlan,
  SessionView,
  Settings,
  Snapshot,
  Space,
  TerminalEvent,
  ToolResult,
  Topic,
  Worktree,
} from "./records";

export const api = {
  getSnapshot: () => invoke<Snapshot | null>("get_snapshot"),
  scan: () => invoke<Snapshot>("scan"),
  validate: (ids: string[], note: string | null) => invoke<Snapshot>("validate", { ids, note }),
  unvalidate: (ids: string[]) => invoke<Snapshot>("unvalidate", { ids }),
  getSettings: () => invoke<Settings>("get_settings"),
  getSettingsError: () => invoke<string | null>("get_settings_error"),
  // `base`: the settings `settings` were made from; only the keys that differ
  // from it are stored, so one changed meanwhile by another process stays.
  saveSettings: (settings: Settings, base: Settings) => invoke<Settings>("save_settings", { settings, base }),
  readText: (path: string) => invoke<string>("read_text", { path }),
  reveal: (path: string) => invoke<null>("reveal", { path }),
  appInfo: () => invoke<AppInfo>("app_info"),
  clearNotifications: (topic: Topic) => invoke<null>("clear_notifications", { topic }),
  testNotification: () => invoke<null>("test_notification"),
  checkUpdates: () => invoke<Snapshot>("check_updates"),
  updateTool: (host: Host) => invoke<ToolResult>("update_tool", { host }),
  harnessCreate: (path: string) => invoke<Settings>("harness_create", { path }),
  harnessEnable: () => invoke<Settings>("harness_enable"),
  harnessFolderReady: () => invoke<boolean>("harness_folder_ready"),
  cleanupPlan: (
    harness: boolean,
    codexSettings: boolean,
    instructionFiles: boolean,
    trashFolder: boolean,
    registrations: boolean,
    appData: boolean,
  ) =>
    invoke<CleanupEntry[]>("cleanup_plan", {
      harness,
      codexSettings,
      instructionFiles,
      trashFolder,
      registrations,
      appData,
    }),
  harnessDisable: () => invoke<Settings>("harness_disable"),
  harnessClean: (codexSettings: boolean, instructionFiles: boolean, trashFolder: boolean) =>
    invoke<[CleanupReport, Settings]>("harness_clean", { codexSettings, instructionFiles, trashFolder }),
  uninstallApp: (
    harness: boolean,
    codexSettings: boolean,
    instructionFiles: boolean,
    trashFolder: boolean,
    appData: boolean,
  ) =>
    invoke<CleanupReport>("uninstall_app", { harness, codexSettings, instructionFiles, trashFolder, appData }),
  pickFolder: (title: string | null) => invoke<string | null>("pick_folder", { title }),
  installTool: (host: Host) => invoke<ToolResult>("install_tool", { host }),
  planRemoval: (removal: Removal) => invoke<RemovalPlan>("plan_removal", { removal }),
  remove: (removal: Removal) => invoke<Snapshot>("remove", { removal }),
  checkAppUpdate: () => invoke<AppUpdateInfo | null>("check_app_update"),
  appUpdateStatus: () => invoke<AppUpdateInfo | null>("app_update_status"),
  installAppUpdate: () => invoke<null>("install_app_update"),

  // Called by the quota store, the Sessions page and its dialogs.
  quotaSnapshot: () => invoke<QuotaSnapshot>("quota_snapshot"),
  quotaRefresh: () => invoke<QuotaSnapshot>("quota_refresh"),
  spacesList: () => invoke<Space[]>("spaces_list"),
  spacesAdd: (path: string) => invoke<Space>("spaces_add", { path }),
  spacesRemove: (spaceId: string) => invoke<null>("spaces_remove", { spaceId }),
  spacesWorktrees: (spaceId: string) => invoke<Worktree[]>("spaces_worktrees", { spaceId }),
  sessionsSnapshot: () => invoke<SessionView[]>("sessions_snapshot"),
  sessionsCreate: (spaceId: string, cwd: string, agent: Host, prompt: string | null) =>
    invoke<SessionView>("sessions_create", { spaceId, cwd, agent, prompt }),
  sessionsStart: (recordId: string, cols: number, rows: number, onEvent: Channel<TerminalEvent>) =>
    // paced: the page acknowledges the output it has taken (sessionsAck) and
    // the core waits for it, so a flood never outruns the emulator.
    invoke<{ id: string; windowsBuild: number | null }>("sessions_start", {
      recordId,
      cols,
      rows,
      paced: true,
      onEvent,
    }),
  sessionsAck: (connectionId: string, bytes: number) => invoke<null>("sessions_ack", { connectionId, bytes }),
  sessionsInput: (connectionId: string, data: string) => invoke<null>("sessions_input", { connectionId, data }),
  sessionsResize: (connectionId: string, cols: number, rows: number) =>
    invoke<null>("sessions_resize", { connectionId, cols, rows }),
  sessionsStop: (connectionId: string) => invoke<null>("sessions_stop", { connectionId }),
  sessionsRemove: (recordId: string) => invoke<null>("sessions_remove", { recordId }),
  sessionsConfirmExit: (confirm: boolean) => invoke<null>("sessions_confirm_exit", { confirm }),
};
