// "About": this build, its updates and where it keeps its settings.
import { useEffect, useState } from "react";
import { toast } from "sonner";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import type { AppInfo } from "../api/records";
import { revealPath } from "../api/reveal";
import logo from "../assets/logo.png";
import { t, useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { SectionFrame } from "../widgets/PageFrame";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { openSetup } from "../stores/nav";
import { SettingsCard, SettingsRow } from "./SettingsRow";
import { UpdatesRow } from "./UpdatesRow";

function useAppInfo(): AppInfo | null {
  const [info, setInfo] = useState<AppInfo | null>(null);
  useEffect(() => {
    let active = true;
    api
      .appInfo()
      .then((reply) => active && setInfo(reply))
      .catch((error: unknown) => {
        if (active) toast.error(t("Could not read app info"), { description: errorText(error) });
      });
    return () => {
      active = false;
    };
  }, []);
  return info;
}

export function AboutSection() {
  const t = useT();
  const info = useAppInfo();

  const reveal = (
    <Button variant="outline" size="sm" disabled={!info} onClick={() => info && void revealPath(info.configDir)}>
      {t("Reveal config")}
    </Button>
  );

  return (
    <SectionFrame title={t("About")} description={t("This build, its updates and where it keeps its settings.")}>
      <SettingsCard>
        <SettingsRow
          title={
            <span className="flex items-center gap-2.5">
              <img src={logo} alt="" className="size-8" draggable={false} />
              <span className="flex flex-col">
                <span className="font-semibold">Velorin</span>
                <span className="font-mono text-xs font-normal text-muted-foreground select-text">
                  {info ? `v${info.version}` : "…"}
                </span>
              </span>
            </span>
          }
          control={
            info ? (
              <TooltipLabel text={info.configDir} align="end">
                {reveal}
              </TooltipLabel>
            ) : (
              reveal
            )
          }
        />
        <UpdatesRow info={info} />
        <SettingsRow
          title={t("Setup guide")}
          hint={t("The Velorin code, your agents and the subscriptions to watch.")}
          control={
            <Button variant="outline" size="sm" onClick={() => openSetup(true)}>
              {t("Open guide")}
            </Button>
          }
        />
      </SettingsCard>
    </SectionFrame>
  );
}
