import i18next from "i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { currentLocale, resolveLanguage, setLanguage, t } from "./i18n";

afterEach(() => {
  vi.restoreAllMocks();
  setLanguage("en");
});

const browserLanguage = (language: string) => vi.spyOn(navigator, "language", "get").mockReturnValue(language);

describe("resolveLanguage", () => {
  it.each([
    ["es-MX", "es"],
    ["ES", "es"],
    ["es", "es"],
    ["en-ES", "en"],
    ["de-DE", "en"],
    ["", "en"],
  ])("under system, a browser language of %j gives %j", (language, expected) => {
    browserLanguage(language);
    expect(resolveLanguage("system")).toBe(expected);
  });

  it("takes en and es as they are, whatever the browser says", () => {
    browserLanguage("es-ES");
    expect(resolveLanguage("en")).toBe("en");
    browserLanguage("en-US");
    expect(resolveLanguage("es")).toBe("es");
  });
});

describe("t", () => {
  it("switches the texts and the document's language with the language", () => {
    setLanguage("es");
    expect(currentLocale()).toBe("es");
    expect(document.documentElement.lang).toBe("es");
    expect(t("Overview")).toBe("Resumen");
    setLanguage("en");
    expect(document.documentElement.lang).toBe("en");
    expect(t("Overview")).toBe("Overview");
  });

  it("shows a key without a Spanish text in English", () => {
    setLanguage("es");
    expect(t("A text nobody translated: {{name}}", { name: "x" })).toBe("A text nobody translated: x");
  });

  it("treats an empty Spanish text as missing", () => {
    i18next.addResource("es", "translation", "A text left empty", "");
    setLanguage("es");
    expect(t("A text left empty")).toBe("A text left empty");
  });

  it("treats dots and colons in keys as plain text", () => {
    setLanguage("es");
    expect(t("Velorin is up to date.")).toBe("Velorin está al día.");
    expect(t("Could not check: {{error}}", { error: "a.b: c" })).toBe("No se pudo comprobar: a.b: c");
  });

  it("inserts values as they are, in the Spanish text's own order", () => {
    setLanguage("es");
    expect(t("{{owner}} {{kind}}", { owner: "<b>Acme</b> & co", kind: "hooks" })).toBe("hooks (<b>Acme</b> & co)");
  });

  it("never looks for plural forms: a count fills the key the caller chose", () => {
    setLanguage("es");
    expect(t("Validated {{count}} findings", { count: 1 })).toBe("1 hallazgos validados");
    expect(t("{{count}} hours budget", { count: 1 })).toBe("Presupuesto de 1 horas");
    setLanguage("en");
    expect(t("{{count}} hours budget", { count: 1 })).toBe("1 hours budget");
  });
});
