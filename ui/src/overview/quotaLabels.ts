// The quota pages' small label functions, shared with Settings and the
// setup wizard.
import type { QuotaAccount, QuotaSnapshot, Settings } from "../api/records";
import type { Provider } from "../api/records";
import { t } from "../i18n/i18n";

export const quotaProviders: readonly Provider[] = ["codex", "claude"];

export const providerNames: Record<Provider, string> = { codex: "Codex", claude: "Claude Code" };

// The watched providers (all of them while the settings are not loaded).
export function visibleProviders(settings: Settings | null): Provider[] {
  return quotaProviders.filter((provider) => !settings?.hiddenProviders.includes(provider));
}

export const isMissing = (snapshot: QuotaSnapshot | null, provider: Provider): boolean =>
  snapshot?.missing.includes(provider) ?? false;

export const installToSeeQuotas = (provider: Provider): string =>
  t("Install {{name}} to see its quotas", { name: providerNames[provider] });

const planNames: Record<string, string> = {
  free: "Free",
  go: "Go",
  plus: "Plus",
  pro: "Pro",
  prolite: "Pro Lite",
  team: "Team",
  business: "Business",
  enterprise: "Enterprise",
  edu: "Edu",
};

// The subscription's name as its vendor writes it; not translated.
export function planLabel(account: QuotaAccount): string | null {
  const plan = account.plan;
  if (plan === null) return null;
  if (account.provider === "codex") return `ChatGPT ${planNames[plan] ?? plan}`;
  const words = plan.replace(/^claude_/, "").replaceAll("_", " ");
  return `Claude ${words.charAt(0).toUpperCase()}${words.slice(1)}`;
}
