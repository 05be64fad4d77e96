// Every text the page shows is written in English in the code, and that
// English text is its key in the Spanish table. English has no table: a key
// without a (non-empty) Spanish text shows as it is written.
import i18next from "i18next";
import { initReactI18next, useTranslation } from "react-i18next";
import { spanishTexts } from "./texts";

export type Locale = "en" | "es";
// The language setting: a locale, or the one the system asks for.
export type Language = "system" | Locale;
export type TextValues = Record<string, string | number>;

// The browser language is what the desktop shell hands the web view; the
// shell derives it from the same locale rule the core uses, so "system"
// means one language on both sides.
function browserLanguage(): string {
  return (typeof navigator !== "undefined" && navigator.language) || "";
}

export function resolveLanguage(language: Language): Locale {
  if (language === "en" || language === "es") return language;
  return browserLanguage().toLowerCase().startsWith("es") ? "es" : "en";
}

let current: Locale = resolveLanguage("system");
const listeners = new Set<() => void>();

void i18next.use(initReactI18next).init({
  lng: current,
  fallbackLng: "en",
  resources: { es: { translation: spanishTexts } },
  // Keys are whole sentences: "." and ":" mean nothing in them.
  keySeparator: false,
  nsSeparator: false,
  // Values are inserted as they are; React escapes text when it draws it.
  interpolation: { escapeValue: false },
  returnEmptyString: false,
  returnNull: false,
  initAsync: false,
});
setDocumentLanguage(current);

function setDocumentLanguage(locale: Locale): void {
  if (typeof document !== "undefined") document.documentElement.lang = locale;
}

// The text of `key` in the current language with its {{placeholders}}
// filled. Counted texts are two keys chosen by the caller (count === 1);
// the table has no plural forms, so no plural suffix is ever looked up.
export function t(key: string, values?: TextValues): string {
  return values ? i18next.t(key, values) : i18next.t(key);
}

// Marks a text kept in a table as a key of the translation table; the text
// is translated where it is drawn, so a language switch relabels it at once.
export function markText<K extends string>(key: K): K {
  return key;
}

export function currentLocale(): Locale {
  return current;
}

// Switches the page's language: the translation, the formatters and the
// document's lang attribute.
export function setLanguage(language: Language): void {
  const next = resolveLanguage(language);
  if (next === current) return;
  current = next;
  void i18next.changeLanguage(next);
  setDocumentLanguage(next);
  for (const listener of [...listeners]) listener();
}

// Called after every language switch (the formatters rebuild themselves).
export function onLanguageChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The translation function for components: re-renders them when the
// language changes.
export function useT(): typeof t {
  useTranslation();
  return t;
}
