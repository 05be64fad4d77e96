import { RefreshCw } from "lucide-react";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { Spinner } from "../widgets/Spinner";
import { checkToolUpdates, useApp } from "../stores/app";

export function CheckForUpdatesButton() {
  const t = useT();
  const checking = useApp((state) => state.checkingUpdates);
  return (
    <Button variant="ghost" size="sm" disabled={checking} onClick={() => void checkToolUpdates()}>
      {checking ? <Spinner /> : <RefreshCw />}
      {t("Check for updates")}
    </Button>
  );
}
