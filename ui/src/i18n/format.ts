// How the page writes dates, ages, durations and paths in the current
// language.
import { currentLocale, onLanguageChange, type Locale } from "./i18n";

// A date text or a count of milliseconds.
export type TimeValue = string | number;

const toMillis = (time: TimeValue): number => (typeof time === "number" ? time : Date.parse(time));

interface Formatters {
  dateTime: Intl.DateTimeFormat;
  relative: Intl.RelativeTimeFormat;
}

let formatters: Formatters | null = null;
onLanguageChange(() => {
  formatters = null;
});

function current(): Formatters {
  if (!formatters) {
    const locale = currentLocale();
    formatters = {
      dateTime: new Intl.DateTimeFormat(locale, { dateStyle: "medium", timeStyle: "short" }),
      relative: new Intl.RelativeTimeFormat(locale, { numeric: "auto" }),
    };
  }
  return formatters;
}

export function formatDateTime(time: TimeValue): string {
  return current().dateTime.format(toMillis(time));
}

// Each unit applies below its limit (in seconds); the last one has none.
const relativeUnits: ReadonlyArray<[Intl.RelativeTimeFormatUnit, number, number]> = [
  ["second", 1, 45],
  ["minute", 60, 3_600],
  ["hour", 3_600, 86_400],
  ["day", 86_400, 2_592_000],
  ["month", 2_592_000, 31_536_000],
  ["year", 31_536_000, Infinity],
];

// Relative time in words ("in 5 minutes", "yesterday").
export function formatRelative(time: TimeValue, now: number = Date.now()): string {
  const seconds = (toMillis(time) - now) / 1000;
  const [unit, size] = relativeUnits.find(([, , limit]) => Math.abs(seconds) < limit)!;
  // Math.round sends -0.4 to -0, which the formatter writes as a past.
  return current().relative.format(Math.round(seconds / size) || 0, unit);
}

const ageUnits: Record<Locale, { now: string; units: [string, string, string, string, string] }> = {
  en: { now: "now", units: ["min", "h", "d", "mo", "y"] },
  es: { now: "ahora", units: ["min", "h", "d", "mes", "a"] },
};

// A short age in fixed units, rounded down, with no word for the past
// ("5 min", "3 d"); a time in the future is "now".
export function formatAge(time: TimeValue, now: number = Date.now()): string {
  const age = Math.max(0, (now - toMillis(time)) / 1000);
  const { now: nowWord, units } = ageUnits[currentLocale()];
  if (age < 60) return nowWord;
  const steps: Array<[number, number]> = [
    [60, 3_600],
    [3_600, 86_400],
    [86_400, 2_592_000],
    [2_592_000, 31_536_000],
    [31_536_000, Infinity],
  ];
  const index = steps.findIndex(([, limit]) => age < limit);
  return `${Math.floor(age / steps[index][0])} ${units[index]}`;
}

// The time left until a moment (both in seconds): "45m", "2h 5m", "3d 4h".
export function formatTimeLeft(until: number, now: number = Date.now() / 1000): string {
  const minutes = Math.max(0, Math.ceil((until - now) / 60));
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ${minutes % 60}m`;
  return `${Math.floor(hours / 24)}d ${hours % 24}h`;
}

const normalise = (path: string) => path.replace(/^\\\\\?\\/, "").replaceAll("\\", "/");

// A path with the home folder written as "~".
export function homeRelativePath(path: string, home: string): string {
  const shown = normalise(path);
  let base = normalise(home);
  if (base.endsWith("/")) base = base.slice(0, -1);
  if (home === "") return path;
  const ignoreCase = /^[A-Za-z]:\//.test(base);
  const head = shown.slice(0, base.length);
  const same = ignoreCase ? head.toLowerCase() === base.toLowerCase() : head === base;
  const next = shown.charAt(base.length);
  if (same && (next === "/" || next === "")) return `~${shown.slice(base.length)}`;
  return shown;
}

// The last component of a path.
export function baseName(path: string): string {
  let shown = path.replaceAll("\\", "/");
  if (shown.endsWith("/")) shown = shown.slice(0, -1);
  return shown.slice(shown.lastIndexOf("/") + 1);
}
