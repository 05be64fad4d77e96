import { afterEach, describe, expect, it } from "vitest";
import type { QuotaAccount } from "../api/records";
import { setLanguage } from "../i18n/i18n";
import { budgetTitle, planLabel, visibleProviders } from "./quotaLabels";

describe("planLabel", () => {
  it.each<[QuotaAccount, string | null]>([
    [{ provider: "codex", email: null, plan: "prolite" }, "ChatGPT Pro Lite"],
    [{ provider: "codex", email: null, plan: "galaxy" }, "ChatGPT galaxy"],
    [{ provider: "claude", email: null, plan: "claude_team_plan" }, "Claude Team plan"],
    [{ provider: "claude", email: null, plan: "max" }, "Claude Max"],
    [{ provider: "claude", email: null, plan: null }, null],
  ])("%o reads %s", (account, label) => {
    expect(planLabel(account)).toBe(label);
  });
});

describe("visibleProviders", () => {
  it("keeps the table's order and drops the hidden ones; all while nothing is loaded", () => {
    expect(visibleProviders(null)).toEqual(["codex", "claude"]);
    expect(visibleProviders({ hiddenProviders: ["codex"] } as never)).toEqual(["claude"]);
  });
});

describe("budgetTitle", () => {
  afterEach(() => setLanguage("en"));

  // Spanish puts the noun first and the length after it: an adjective for a
  // week, "de" and the count for the others.
  it.each<[number | null, string, string]>([
    [10_080, "Weekly budget", "Presupuesto semanal"],
    [20_160, "2 weeks budget", "Presupuesto de 2 semanas"],
    [1_440, "1 day budget", "Presupuesto de 1 día"],
    [4_320, "3 days budget", "Presupuesto de 3 días"],
    [60, "1 hour budget", "Presupuesto de 1 hora"],
    [450, "8 hours budget", "Presupuesto de 8 horas"],
    [300, "5-hour limit", "Límite de 5 horas"],
    [null, "Budget", "Presupuesto"],
  ])("a window of %s minutes is %j, in Spanish %j", (minutes, english, spanish) => {
    setLanguage("en");
    expect(budgetTitle(minutes)).toBe(english);
    setLanguage("es");
    expect(budgetTitle(minutes)).toBe(spanish);
  });
});
