#!/usr/bin/env node
// The page's language under "system" follows the same locale rule as the
// core (LC_ALL, then LC_MESSAGES, then LANG): the program is started by
// WebKitWebDriver in a fixture home without settings, once per locale, and
// the document's lang attribute is read. Run under window-session.sh.
//
// node language.mjs PROGRAM IDENTIFIER OUTPUT_DIR CASE
// (CASE: a name of the table below.)
import { checkRun, fixtureHome, openApp } from "./lib/app.mjs";
import { runCase, scriptArgs } from "./lib/fixtures.mjs";

const [program, identifier, outputDir, caseName] = scriptArgs("language.mjs PROGRAM IDENTIFIER OUTPUT_DIR CASE");

const run = checkRun();

async function pageLanguage(name, locale) {
  const fixture = fixtureHome(identifier, "velorin-e2e-language-");
  for (const variable of ["LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"]) delete fixture.env[variable];
  Object.assign(fixture.env, locale);
  const app = await openApp(run, { program, fixture, outputDir, name: `language-${name}` });
  try {
    return await app.evaluate("({ lang: document.documentElement.lang, browser: navigator.language })");
  } finally {
    await app.close();
    fixture.remove();
  }
}

const cases = [
  { name: "spanish-messages", locale: { LC_MESSAGES: "es_ES.UTF-8", LANG: "C.UTF-8" }, expected: "es" },
  { name: "english", locale: { LANG: "en_US.UTF-8" }, expected: "en" },
  // LANGUAGE is no part of the core's rule; the web view must not follow it
  // on its own.
  { name: "language-variable", locale: { LANGUAGE: "es", LANG: "en_US.UTF-8" }, expected: "en" },
];

const checks = Object.fromEntries(
  cases.map((c) => [
    c.name,
    async () => {
      const page = await pageLanguage(c.name, c.locale);
      run.check(page.lang === c.expected, `with ${JSON.stringify(c.locale)} the document's lang is "${c.expected}"`,
        JSON.stringify(page));
    },
  ]),
);

await run.main(() => runCase(checks, caseName));
