// The window's frame around every page: the sidebar, the header bar with
// the page's title, and the current page.
import { type ReactNode, useEffect } from "react";
import { AgentsPage } from "../agents/AgentsPage";
import { DetailsSheet } from "../harness/DetailsSheet";
import { ForeignPage } from "../harness/ForeignPage";
import { HarnessPage } from "../harness/HarnessPage";
import { PageWithViewer } from "../harness/PageWithViewer";
import { ProjectSheet } from "../harness/ProjectSheet";
import { ProjectsPage } from "../harness/ProjectsPage";
import { ReviewPage } from "../harness/ReviewPage";
import { useT } from "../i18n/i18n";
import { OverviewPage } from "../overview/OverviewPage";
import { SessionsPage } from "../sessions/SessionsPage";
import { SettingsPage } from "../settings/SettingsPage";
import { SetupGate } from "../setup/SetupGate";
import { TurnOnDialog } from "../setup/TurnOnDialog";
import { useApp } from "../stores/app";
import { harnessPages, navStore, openTurnOn, type Page, useNav } from "../stores/nav";
import { useSettings } from "../stores/settings";
import { dragRegion } from "./drag";
import { EmptyState, setTitleSlot } from "./PageFrame";
import { Sidebar } from "./Sidebar";
import { Spinner } from "./Spinner";
import { showsWindowControls, WindowControls } from "./WindowControls";

const snapshotPages: Partial<Record<Page, () => ReactNode>> = {
  agents: () => <AgentsPage />,
  global: () => <HarnessPage />,
  projects: () => <ProjectsPage />,
  foreign: () => <ForeignPage />,
  review: () => <ReviewPage />,
};

function ScanPlaceholder() {
  const t = useT();
  return <EmptyState title={t("Loading the last scan")} icon={<Spinner />} />;
}

export function AppShell() {
  const page = useNav((s) => s.page);
  const turnOnOpen = useNav((s) => s.turnOnOpen);
  const settings = useSettings();
  const hasSnapshot = useApp((s) => s.snapshot !== null);
  const codeOff = settings !== null && !settings.velorinCode;
  const shown: Page = codeOff && harnessPages.includes(page) ? "overview" : page;

  useEffect(() => {
    if (shown !== page) navStore.set({ page: shown });
  }, [shown, page]);

  let current: ReactNode = null;
  if (shown === "settings") current = <SettingsPage />;
  else if (shown === "overview") current = <OverviewPage />;
  else if (shown !== "sessions") current = hasSnapshot ? snapshotPages[shown]?.() : <ScanPlaceholder />;

  return (
    <div className="flex h-full">
      <Sidebar />
      <main className="flex min-w-0 flex-1 flex-col">
        <header className="flex h-12 shrink-0 items-center border-b" {...dragRegion}>
          <div ref={setTitleSlot} className="flex min-w-0 flex-1 self-stretch" {...dragRegion} />
          {showsWindowControls() ? <WindowControls /> : <div className="w-2" />}
        </header>
        <PageWithViewer>
          <div className="h-full min-h-0 overflow-auto">
            <div hidden={shown !== "sessions"} className="h-full">
              <SessionsPage shown={shown === "sessions"} />
            </div>
            {current}
          </div>
        </PageWithViewer>
      </main>
      <ProjectSheet />
      <DetailsSheet />
      <SetupGate />
      <TurnOnDialog open={turnOnOpen} onOpenChange={openTurnOn} />
    </div>
  );
}
