// The window's frame around every page: the sidebar, the header bar with
// the page's title and the window buttons, the scan error, the Sessions page
// (always mounted, only hidden), the current page and the overlays.
import { PanelLeft } from "lucide-react";
import { type ReactNode, Suspense, useEffect, useLayoutEffect, useState } from "react";
import { PageWithViewer } from "../harness/PageWithViewer";
import { setLanguage, useT } from "../i18n/i18n";
import { startAppUpdateStore, useAppUpdate } from "../stores/appUpdate";
import { useApp } from "../stores/app";
import { applyAppearance, applyTheme } from "../stores/appearance";
import { setupWanted } from "../setup/setupWanted";
import { goTo, harnessPages, openTurnOn, type Page, useNav } from "../stores/nav";
import { useSettings } from "../stores/settings";
import { dragRegion } from "../widgets/drag";
import { startFocusWatch } from "../widgets/focusWatch";
import { PageScrollContext } from "../widgets/pageScroll";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { listenForQuitQuestions, useQuitQuestionWaiting } from "../sessions/quitQuestion";
import { startNotificationRouting } from "./notificationRouting";
import { setTitleSlot } from "../widgets/PageFrame";
import {
  AgentsPage,
  AppUpdateDialog,
  DetailsSheet,
  ForeignPage,
  HarnessPage,
  OverviewPage,
  ProjectSheet,
  ProjectsPage,
  ReviewPage,
  SessionsPage,
  SettingsPage,
  SetupGate,
  TurnOnDialog,
} from "./pages";
import { ScanPlaceholder } from "./ScanPlaceholder";
import { Sidebar } from "./Sidebar";
import { listenForSidebarKey, toggleSidebar } from "../stores/sidebarState";
import { showsWindowControls, WindowControls } from "../widgets/WindowControls";

const snapshotPages: Partial<Record<Page, () => ReactNode>> = {
  agents: () => <AgentsPage />,
  global: () => <HarnessPage />,
  projects: () => <ProjectsPage />,
  foreign: () => <ForeignPage />,
  review: () => <ReviewPage />,
};

// The appearance and language of the stored settings, with the defaults
// while none are known; each is applied again only when it changes, and
// before the frame is painted.
function useSettingsAppearance(): void {
  const settings = useSettings();
  const theme = settings?.theme ?? "system";
  const palette = settings?.palette ?? "warm";
  const fonts = settings?.fonts ?? "geist";
  const language = settings?.language ?? "system";
  useLayoutEffect(() => applyTheme(theme), [theme]);
  useLayoutEffect(() => applyAppearance(palette, fonts), [palette, fonts]);
  useLayoutEffect(() => setLanguage(language), [language]);
}

function ScanErrorBanner() {
  const t = useT();
  const error = useApp((s) => s.error);
  if (!error) return null;
  return (
    <div className="px-6 pt-5">
      <ErrorCallout title={t("Scan failed")} message={error} />
    </div>
  );
}

function CurrentPage({ page }: { page: Page }) {
  const hasSnapshot = useApp((s) => s.snapshot !== null);
  if (page === "sessions") return null;
  if (page === "settings") return <SettingsPage />;
  if (page === "overview") return <OverviewPage />;
  return hasSnapshot ? snapshotPages[page]?.() : <ScanPlaceholder />;
}

// True from the first draw at which `condition` holds, for good: a module
// loaded for it then stays mounted.
function useSinceFirst(condition: boolean): boolean {
  const [seen, setSeen] = useState(condition);
  if (condition && !seen) setSeen(true);
  return seen || condition;
}

export function AppShell() {
  const t = useT();
  const page = useNav((s) => s.page);
  const turnOnOpen = useNav((s) => s.turnOnOpen);
  const setupOpen = useNav((s) => s.setupOpen);
  // An open side sheet dims what it covers (all but the file viewer), and
  // the keyboard does not go under it.
  const sheetOpen = useNav((s) => s.detail !== null || s.projectId !== null);
  const settings = useSettings();
  const codeOff = settings !== null && !settings.velorinCode;
  const shown: Page = codeOff && harnessPages.includes(page) ? "overview" : page;

  useSettingsAppearance();
  const [pageScroll, setPageScroll] = useState<HTMLElement | null>(null);

  // The Sessions page (with the terminal code), the sheets, the setup
  // wizard and the dialogs are loaded when first needed, not for the first
  // frame; from then on they stay mounted. Sessions may run before the page
  // is first shown (this page was loaded again while they ran): a quit
  // question mounts it, and it takes the question waiting.
  const quitQuestionWaiting = useQuitQuestionWaiting();
  const sessionsMounted = useSinceFirst(shown === "sessions" || quitQuestionWaiting);
  const projectSheetMounted = useSinceFirst(useNav((s) => s.projectId !== null));
  const detailsMounted = useSinceFirst(useNav((s) => s.detail !== null || s.previewPath !== null));
  const turnOnMounted = useSinceFirst(turnOnOpen);
  const setupMounted = useSinceFirst(setupWanted(settings, setupOpen));
  const updateDialogMounted = useSinceFirst(useAppUpdate((s) => s.dialogOpen));

  useEffect(() => {
    if (shown !== page) goTo(shown);
  }, [shown, page]);

  useEffect(() => {
    const stopQuitQuestions = listenForQuitQuestions();
    const stopRouting = startNotificationRouting();
    const stopUpdates = startAppUpdateStore();
    const stopKey = listenForSidebarKey();
    const stopWatching = startFocusWatch();
    return () => {
      stopWatching();
      stopKey();
      stopUpdates();
      stopRouting();
      stopQuitQuestions();
    };
  }, []);

  return (
    <div className="flex h-full">
      <div className="contents" inert={sheetOpen}>
        <Sidebar />
      </div>
      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center border-b" inert={sheetOpen} {...dragRegion}>
          <button
            type="button"
            aria-label={t("Toggle sidebar (Ctrl+B)")}
            title={t("Toggle sidebar (Ctrl+B)")}
            onClick={toggleSidebar}
            className="ml-2 flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-accent-foreground"
          >
            <PanelLeft className="size-4" />
          </button>
          <div ref={setTitleSlot} className="flex min-w-0 flex-1 self-stretch" {...dragRegion} />
          {showsWindowControls() ? <WindowControls /> : <div className="w-2 shrink-0" />}
        </header>
        <PageWithViewer covered={sheetOpen}>
          <div ref={setPageScroll} data-region="page" className="h-full min-h-0 overflow-auto">
            <PageScrollContext value={pageScroll}>
              <ScanErrorBanner />
              <div hidden={shown !== "sessions"} className="h-full">
                {sessionsMounted && (
                  <Suspense fallback={null}>
                    <SessionsPage shown={shown === "sessions"} />
                  </Suspense>
                )}
              </div>
              <Suspense fallback={null}>
                <CurrentPage page={shown} />
              </Suspense>
            </PageScrollContext>
          </div>
        </PageWithViewer>
      </main>
      <Suspense fallback={null}>
        {projectSheetMounted && <ProjectSheet />}
        {detailsMounted && <DetailsSheet />}
      </Suspense>
      <Suspense fallback={null}>
        {updateDialogMounted && <AppUpdateDialog />}
        {setupMounted && <SetupGate />}
        {turnOnMounted && <TurnOnDialog open={turnOnOpen} onOpenChange={openTurnOn} />}
      </Suspense>
    </div>
  );
}
