// The palette and font choices of the appearance settings.
import type { Fonts, Palette } from "../api/records";
import { markText } from "../i18n/i18n";

export interface Swatch {
  background: string;
  accent: string;
}

export interface PaletteChoice {
  value: Palette;
  label: string;
  hint: string;
  light: Swatch;
  dark: Swatch;
}

export const paletteChoices: readonly PaletteChoice[] = [
  {
    value: "warm",
    label: markText("Warm"),
    hint: markText("Paper and ink, red accent"),
    light: { background: "#f5f4f1", accent: "#b4412f" },
    dark: { background: "#181917", accent: "#e17a60" },
  },
  {
    value: "neutral",
    label: markText("Neutral"),
    hint: markText("Pure greys, red accent"),
    light: { background: "#fafafa", accent: "#d93f2a" },
    dark: { background: "#0a0a0a", accent: "#f2553f" },
  },
  {
    value: "slate",
    label: markText("Slate"),
    hint: markText("Cool blue-grey, indigo accent"),
    light: { background: "#fcfcfd", accent: "#5e6ad2" },
    dark: { background: "#16171b", accent: "#6e79d6" },
  },
  {
    value: "sumi",
    label: markText("Sumi"),
    hint: markText("Ink and vermilion"),
    light: { background: "#fbfbfa", accent: "#d4381f" },
    dark: { background: "#111113", accent: "#ef4b31" },
  },
];

export interface FontChoice {
  value: Fonts;
  // The families' own names: never translated.
  label: string;
  family: string;
}

export const fontChoices: readonly FontChoice[] = [
  { value: "geist", label: "Geist + Geist Mono", family: "Geist Variable" },
  { value: "atkinson", label: "Atkinson Hyperlegible + Atkinson Mono", family: "Atkinson Hyperlegible Next Variable" },
  { value: "inter", label: "Inter + Geist Mono", family: "Inter Variable" },
];
