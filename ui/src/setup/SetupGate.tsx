import { useEffect, useRef, useState } from "react";
import { api } from "../api/api";
import { keyboardHolder } from "../widgets/focusWatch";
import { type KeyboardPlace, keyboardPlace } from "../widgets/keyboardHolder";
import { useNav } from "../stores/nav";
import { useSettings } from "../stores/settings";
import { SetupWizard } from "./SetupWizard";
import { setupWanted } from "./setupWanted";
import { WizardOpener } from "./WizardFrame";

// Draws the setup wizard while it is wanted: until setup is done, or when
// the user opened it again. Each time it becomes wanted it first asks
// whether the harness folder from before can be re-used (a failure counts
// as no) and draws nothing until the answer is in. It remembers where the
// keyboard was as the wizard was asked for, to give it back there.
export function SetupGate() {
  const settings = useSettings();
  const setupOpen = useNav((state) => state.setupOpen);
  const setupCode = useNav((state) => state.setupCode);
  const wanted = setupWanted(settings, setupOpen);
  const [reusable, setReusable] = useState<boolean | null>(null);
  const opener = useRef<KeyboardPlace | null>(null);

  useEffect(() => {
    if (!wanted) return;
    opener.current = keyboardPlace(keyboardHolder());
    let current = true;
    api.harnessFolderReady().then(
      (ready) => current && setReusable(ready),
      () => current && setReusable(false),
    );
    return () => {
      current = false;
      setReusable(null);
    };
  }, [wanted]);

  if (!wanted || settings === null || reusable === null) return null;
  return (
    <WizardOpener value={opener}>
      <SetupWizard settings={settings} reusable={reusable} startOnCode={setupCode} />
    </WizardOpener>
  );
}
