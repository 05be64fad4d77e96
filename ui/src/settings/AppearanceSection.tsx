// "Language and appearance". The shell applies what the core stored.
import { Monitor, Moon, Sun } from "lucide-react";
import type { Language, Settings, Theme } from "../api/records";
import { useT } from "../i18n/i18n";
import { refreshQuotas } from "../stores/quotaStore";
import { SectionFrame } from "../widgets/PageFrame";
import { SegmentedControl } from "../widgets/SegmentedControl";
import { runScan } from "../stores/app";
import { useResolvedTheme } from "../stores/appearance";
import { updateSettings } from "../stores/settings";
import { fontChoices, paletteChoices, type Swatch } from "./palettes";
import { Select } from "../widgets/Select";
import { SettingsCard, SettingsRow } from "./SettingsRow";

// The core's own texts (findings, quota errors) come back in the new
// language only with a new scan and a new quota reading.
export async function saveLanguage(language: Language): Promise<void> {
  if (await updateSettings((s) => ({ ...s, language }))) {
    void runScan();
    void refreshQuotas();
  }
}

function SwatchMark({ swatch }: { swatch: Swatch }) {
  return (
    <span
      aria-hidden="true"
      className="inline-flex size-4 shrink-0 items-center justify-center rounded-sm border"
      style={{ background: swatch.background }}
    >
      <span className="size-2 rounded-full" style={{ background: swatch.accent }} />
    </span>
  );
}

export function AppearanceSection({ settings }: { settings: Settings }) {
  const t = useT();
  const resolved = useResolvedTheme();
  const palette = paletteChoices.find((p) => p.value === settings.palette) ?? paletteChoices[0];

  const languages: Array<{ value: Language; content: string }> = [
    { value: "system", content: t("System") },
    { value: "en", content: "English" },
    { value: "es", content: "Español" },
  ];
  const themes: Array<{ value: Theme; label: string; icon: typeof Sun }> = [
    { value: "system", label: t("System"), icon: Monitor },
    { value: "light", label: t("Light"), icon: Sun },
    { value: "dark", label: t("Dark"), icon: Moon },
  ];

  return (
    <SectionFrame
      title={t("Language and appearance")}
      description={t("How Velorin reads and looks on this device. System follows your operating system.")}
    >
      <SettingsCard>
        <SettingsRow
          title={t("Language")}
          htmlFor="language"
          control={
            <Select
              id="language"
              ariaLabel={t("Language")}
              value={settings.language}
              options={languages}
              onChange={(language) => void saveLanguage(language)}
            />
          }
        />
        <SettingsRow
          title={t("Theme")}
          hint={t("System follows the operating system")}
          control={
            <SegmentedControl
              ariaLabel={t("Theme")}
              value={settings.theme}
              options={themes}
              onChange={(theme) => void updateSettings((s) => ({ ...s, theme }))}
            />
          }
        />
        <SettingsRow
          title={t("Palette")}
          hint={t(palette.hint)}
          htmlFor="palette"
          control={
            <Select
              id="palette"
              ariaLabel={t("Palette")}
              value={settings.palette}
              options={paletteChoices.map((choice) => ({
                value: choice.value,
                content: (
                  <span className="inline-flex items-center gap-2">
                    <SwatchMark swatch={choice[resolved]} />
                    {t(choice.label)}
                  </span>
                ),
              }))}
              onChange={(palette) => void updateSettings((s) => ({ ...s, palette }))}
            />
          }
        />
        <SettingsRow
          title={t("Fonts")}
          hint={t("Text, then figures and paths")}
          htmlFor="fonts"
          control={
            <Select
              id="fonts"
              ariaLabel={t("Fonts")}
              value={settings.fonts}
              options={fontChoices.map((choice) => ({
                value: choice.value,
                content: <span style={{ fontFamily: `"${choice.family}"` }}>{choice.label}</span>,
              }))}
              onChange={(fonts) => void updateSettings((s) => ({ ...s, fonts }))}
            />
          }
        />
      </SettingsCard>
    </SectionFrame>
  );
}
