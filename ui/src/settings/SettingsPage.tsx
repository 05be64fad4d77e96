// The one place where the user changes the configuration. Every control
// saves at once and shows a value only once the core has stored it.
import { useState } from "react";
import { useT } from "../i18n/i18n";
import { PageFrame } from "../widgets/PageFrame";
import { useSettings, useSettingsFileError, useSettingsLoadError } from "../stores/settings";
import { AboutSection } from "./AboutSection";
import { AdvancedSection } from "./AdvancedSection";
import { AppearanceSection } from "./AppearanceSection";
import { BackgroundSection } from "./BackgroundSection";
import { CleanHarnessDialog } from "./CleanHarnessDialog";
import { HarnessSection } from "./HarnessSection";
import { NotificationsSection } from "./NotificationsSection";
import { RemoveSection } from "./RemoveSection";
import { SubscriptionsSection } from "./SubscriptionsSection";
import { UninstallDialog } from "./UninstallDialog";

function Alert({ title, text }: { title: string; text: string }) {
  return (
    <div role="alert" className="flex flex-col gap-1 rounded-lg border border-destructive/30 bg-destructive/10 p-3 text-destructive">
      <div className="text-sm font-medium">{title}</div>
      <div className="text-sm break-words whitespace-pre-wrap select-text">{text}</div>
    </div>
  );
}

// Section title bars over empty cards while the settings load.
function Placeholders() {
  return (
    <div aria-hidden="true" className="flex flex-col gap-8">
      {["h-[13.5rem]", "h-[9rem]", "h-[4.5rem]"].map((height) => (
        <div key={height} className="flex flex-col gap-3">
          <div className="h-4 w-40 animate-pulse rounded bg-muted" />
          <div className={`${height} animate-pulse rounded-lg bg-muted/60`} />
        </div>
      ))}
    </div>
  );
}

export function SettingsPage() {
  const t = useT();
  const settings = useSettings();
  const loadError = useSettingsLoadError();
  const fileError = useSettingsFileError();
  // The dialogs live as long as the page, so their choices do too; they are
  // drawn here and not in their rows, which may go while a dialog is open.
  const [cleanOpen, setCleanOpen] = useState(false);
  const [uninstallOpen, setUninstallOpen] = useState(false);

  let content;
  if (!settings) {
    content = loadError ? <Alert title={t("Could not load settings")} text={loadError} /> : <Placeholders />;
  } else {
    content = (
      <>
        {fileError && <Alert title={t("Settings file could not be loaded")} text={fileError} />}
        <HarnessSection settings={settings} />
        <SubscriptionsSection settings={settings} />
        <NotificationsSection settings={settings} />
        <AppearanceSection settings={settings} />
        <BackgroundSection />
        <AdvancedSection settings={settings} />
        <AboutSection />
        <RemoveSection
          settings={settings}
          onClean={() => setCleanOpen(true)}
          onUninstall={() => setUninstallOpen(true)}
        />
      </>
    );
  }

  return (
    <PageFrame title={t("Settings")}>
      <div className="mx-auto flex max-w-3xl flex-col gap-8">{content}</div>
      <CleanHarnessDialog open={cleanOpen} onOpenChange={setCleanOpen} />
      <UninstallDialog open={uninstallOpen} onOpenChange={setUninstallOpen} />
    </PageFrame>
  );
}
