import { describe, expect, it } from "vitest";
import type { QuotaAccount } from "../api/records";
import { planLabel, visibleProviders } from "./quotaLabels";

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
