// The quota pages' small label functions, shared with Settings and the
// setup wizard.
import type { QuotaAccount, QuotaSnapshot, QuotaWindow, Settings } from "../api/records";
import type { Provider } from "../api/records";
import { currentLocale, onLanguageChange, t } from "../i18n/i18n";

export const quotaProviders: readonly Provider[] = ["codex", "claude"];

export const providerNames: Record<Provider, string> = { codex: "Codex", claude: "Claude Code" };

// Codex in the first chart colour, Claude Code in the second, whatever the palette.
export const providerColours: Record<Provider, string> = { codex: "var(--chart-1)", claude: "var(--chart-2)" };

// The watched providers (all of them while the settings are not loaded).
export function visibleProviders(settings: Settings | null): Provider[] {
  return quotaProviders.filter((provider) => !settings?.hiddenProviders.includes(provider));
}

export const isMissing = (snapshot: QuotaSnapshot | null, provider: Provider): boolean =>
  snapshot?.missing.includes(provider) ?? false;

export const installToSeeQuotas = (provider: Provider): string =>
  t("Install {{name}} to see its quotas", { name: providerNames[provider] });

export const planNames: Record<string, string> = {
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

// What is left of a limit, in percent.
export const remainingOf = (usedPercent: number): number => Math.min(100, Math.max(0, 100 - usedPercent));

// Rounds to the nearest whole number, halves upwards.
export const roundHalfUp = (value: number): number => Math.floor(value + 0.5);

// A weekly (or longer) budget of the whole subscription: the rule the core's
// notifications use for their "weekly budget" title.
export function isWeeklyBudget(window: QuotaWindow): boolean {
  const prefix = window.provider === "codex" ? "codex:" : "weekly_all:";
  return window.id.startsWith(prefix) && window.durationMinutes !== null && window.durationMinutes > 300;
}

export const isFiveHourWindow = (window: QuotaWindow): boolean => window.durationMinutes === 300;

// The short name of a window in the sidebar's rows.
export function shortWindowLabel(window: QuotaWindow): string {
  if (window.id.startsWith("weekly_scoped")) {
    const cut = window.label.lastIndexOf(" · ");
    return cut < 0 ? window.label : window.label.slice(cut + " · ".length);
  }
  if (window.durationMinutes === 300) return "5h";
  if (window.durationMinutes === 10_080) return t("Week");
  return window.label;
}

// The title of a budget's panel. Each length is one whole text, so that a
// language can word it as its grammar asks ("Presupuesto semanal").
export function budgetTitle(minutes: number | null): string {
  if (minutes === null || minutes <= 0) return t("Budget");
  if (minutes === 300) return t("5-hour limit");
  if (minutes % 10_080 === 0) {
    return minutes === 10_080 ? t("Weekly budget") : t("{{count}} weeks budget", { count: minutes / 10_080 });
  }
  if (minutes % 1_440 === 0) {
    const days = minutes / 1_440;
    return days === 1 ? t("1 day budget") : t("{{count}} days budget", { count: days });
  }
  const hours = roundHalfUp(minutes / 60);
  return hours === 1 ? t("1 hour budget") : t("{{count}} hours budget", { count: hours });
}

export type GaugeTone = "neutral" | "critical" | "warn";

export function gaugeTone(remaining: number, muted: boolean): GaugeTone | null {
  if (muted) return "neutral";
  if (remaining <= 10) return "critical";
  if (remaining <= 25) return "warn";
  return null;
}

export const gaugeToneColours: Record<GaugeTone, string> = {
  neutral: "var(--muted-foreground)",
  critical: "var(--critical)",
  warn: "var(--warn)",
};

// --- time texts (instants in Unix seconds) ---------------------------------

interface TimeFormats {
  weekdayTime: Intl.DateTimeFormat;
  fullTime: Intl.DateTimeFormat;
  weekdayDay: Intl.DateTimeFormat;
  resetTime: Intl.DateTimeFormat;
  localTime: Intl.DateTimeFormat;
}

let formats: TimeFormats | null = null;
onLanguageChange(() => {
  formats = null;
});

function timeFormats(): TimeFormats {
  if (!formats) {
    const locale = currentLocale();
    formats = {
      weekdayTime: new Intl.DateTimeFormat(locale, { weekday: "short", hour: "2-digit", minute: "2-digit" }),
      fullTime: new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }),
      weekdayDay: new Intl.DateTimeFormat(locale, { weekday: "short", day: "numeric" }),
      resetTime: new Intl.DateTimeFormat(locale, {
        weekday: "short",
        day: "numeric",
        month: "short",
        hour: "2-digit",
        minute: "2-digit",
      }),
      localTime: new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }),
    };
  }
  return formats;
}

// "Mon 14:05"
export const formatWeekdayTime = (seconds: number): string => timeFormats().weekdayTime.format(seconds * 1000);
// "14 Dec 2026, 14:05"
export const formatFullTime = (seconds: number): string => timeFormats().fullTime.format(seconds * 1000);
// "Mon 14": a day tick of the weekly chart.
export const formatWeekdayDay = (seconds: number): string => timeFormats().weekdayDay.format(seconds * 1000);
// "Mon 14 Dec, 14:05": a reset line of the weekly chart.
export const formatResetTime = (seconds: number): string => timeFormats().resetTime.format(seconds * 1000);
// The local date and time of a reset in the sidebar's tooltips.
export const formatLocalTime = (seconds: number): string => timeFormats().localTime.format(seconds * 1000);

export { formatTimeLeft } from "../i18n/format";
