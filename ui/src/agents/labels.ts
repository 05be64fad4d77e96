// The agents' label tables. Product, vendor and package-manager names stay
// as they are written in every language; the rest are translation keys,
// translated where they are drawn.
import type { Host, InstallMethod } from "../api/records";
import { markText } from "../i18n/i18n";

export const installMethodLabels: Record<InstallMethod, string> = {
  npm: "npm",
  native: markText("Native installer"),
  brew: "Homebrew",
  bun: "Bun",
  unknown: markText("Unknown"),
};

export const vendorNames: Record<Host, string> = { claude: "Anthropic", codex: "OpenAI", omp: "OMP" };

export const agentDescriptions: Record<Host, string> = {
  claude: markText(
    "Anthropic's coding agent for the terminal. Velorin reads your Claude subscription's quotas through it.",
  ),
  codex: markText(
    "OpenAI's coding agent for the terminal. Velorin reads your ChatGPT subscription's quotas through it.",
  ),
  omp: markText(
    "A third-party coding agent for the terminal. It works with many model providers, through a provider sign-in or an API key.",
  ),
};
