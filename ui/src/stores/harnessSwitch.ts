// The harness switch: the sidebar's "Turn on" entry, the Settings page's
// switch and the setup wizard all turn the Velorin code on and off here.
import { toast } from "sonner";
import { api } from "../api/api";
import { errorText } from "../api/errors";
import { t } from "../i18n/i18n";
import { runScan } from "./app";
import { openSetup, openTurnOn } from "./nav";
import { setSettings } from "./settings";

// A folder that is ready only needs confirming in the Turn-on dialog;
// without one the wizard opens on its setup step with the code chosen.
export async function turnOnHarnessCode(): Promise<void> {
  try {
    if (await api.harnessFolderReady()) openTurnOn(true);
    else openSetup(true, true);
  } catch (error) {
    toast.error(t("Could not turn the Velorin code on"), { description: errorText(error) });
  }
}

// No confirmation: the core removes only its own blocks and links and keeps
// the folder.
export async function turnOffHarnessCode(): Promise<boolean> {
  try {
    setSettings(await api.harnessDisable());
  } catch (error) {
    toast.error(t("Could not turn the Velorin code off"), { description: errorText(error) });
    return false;
  }
  void runScan();
  return true;
}
