// The first page: each watched subscription's limits with their forecast,
// and the weekly projection chart under them.
import { lazy, Suspense } from "react";
import { useT } from "../i18n/i18n";
import { HarnessBanner } from "../harness/HarnessBanner";
import type { Provider, QuotaSnapshot } from "../api/records";
import { Button } from "../widgets/Button";
import { EmptyState, PageFrame } from "../widgets/PageFrame";
import { goTo } from "../stores/nav";
import { useSettings } from "../stores/settings";
import { budgetOf, weeklyBudgets, type QuotaBudget } from "./forecast";
import { ProviderCard } from "./ProviderCard";
import { isFiveHourWindow, isMissing, planLabel, visibleProviders } from "./quotaLabels";
import { useQuota, type QuotaView } from "../stores/quotaStore";

// The chart's code (recharts) loads only when there is a weekly budget to
// chart, so the first page of a new user stays small.
const WeeklyProjectionChart = lazy(() =>
  import("./WeeklyProjectionChart").then((module) => ({ default: module.WeeklyProjectionChart })),
);

const gridClass = "grid grid-cols-1 gap-4 @min-[36rem]:grid-cols-2 @min-[52rem]:grid-cols-3";

interface CardData {
  provider: Provider;
  budgets: QuotaBudget[];
  plan: string | null;
  missing: boolean;
  failure: string | null;
}

function providerError(snapshot: QuotaSnapshot | null, provider: Provider): string | null {
  if (!snapshot) return null;
  return provider === "codex" ? snapshot.codexError : snapshot.claudeError;
}

// The cards in their order: providers whose weekly budget runs out first,
// then those with a 5-hour window, then the rest in table order.
function cardsOf(view: QuotaView, providers: Provider[], weekly: QuotaBudget[]): CardData[] {
  const snapshot = view.snapshot;
  const storeStale = view.stale || view.error !== null;
  const fiveHour = (snapshot?.windows ?? []).filter(
    (window) => providers.includes(window.provider) && isFiveHourWindow(window),
  );
  const order: Provider[] = [];
  for (const provider of [
    ...weekly.map((budget) => budget.provider),
    ...fiveHour.map((window) => window.provider),
    ...providers,
  ]) {
    if (!order.includes(provider)) order.push(provider);
  }
  return order.map((provider) => {
    const missing = isMissing(snapshot, provider);
    const account = snapshot?.accounts.find((entry) => entry.provider === provider);
    const budgets = snapshot
      ? [
          ...fiveHour
            .filter((window) => window.provider === provider)
            .map((window) => budgetOf(window, snapshot, view.now, storeStale)),
          ...weekly.filter((budget) => budget.provider === provider),
        ]
      : [];
    return {
      provider,
      budgets,
      plan: account ? planLabel(account) : null,
      missing,
      failure: missing ? null : (providerError(snapshot, provider) ?? view.error),
    };
  });
}

export function OverviewPage() {
  const t = useT();
  const view = useQuota();
  const settings = useSettings();
  const providers = visibleProviders(settings);

  let body;
  if (providers.length === 0) {
    body = (
      <div className="rounded-xl border bg-card text-card-foreground">
        <EmptyState title={t("No subscription shown")} description={t("Every AI subscription is hidden.")}>
          <Button variant="outline" onClick={() => goTo("settings")}>
            {t("Open Settings")}
          </Button>
        </EmptyState>
      </div>
    );
  } else if (view.snapshot === null && view.error === null) {
    body = (
      <div className={gridClass}>
        {[0, 1, 2].map((index) => (
          <div key={index} className="h-80 animate-pulse rounded-xl bg-muted" data-placeholder="" />
        ))}
      </div>
    );
  } else {
    const snapshot = view.snapshot;
    const weekly = snapshot ? weeklyBudgets(snapshot, providers, view.now, view.stale || view.error !== null) : [];
    body = (
      <>
        <HarnessBanner />
        {snapshot?.historyError && (
          <div role="alert" className="rounded-md border border-destructive/30 bg-destructive/10 p-3 text-destructive">
            <div className="text-sm font-medium">{t("Quota history unavailable")}</div>
            <div className="text-[13px] break-words select-text">
              {snapshot.historyError} {t("Existing history was not replaced.")}
            </div>
          </div>
        )}
        <div className={gridClass}>
          {cardsOf(view, providers, weekly).map((card) => (
            <ProviderCard key={card.provider} {...card} refreshing={view.refreshing} now={view.now} />
          ))}
        </div>
        {snapshot && weekly.length > 0 && (
          <Suspense fallback={null}>
            <WeeklyProjectionChart budgets={weekly} history={snapshot.history} now={view.now} />
          </Suspense>
        )}
      </>
    );
  }

  return (
    <PageFrame title={t("Overview")} fill>
      <div className="@container flex min-h-full flex-1 flex-col gap-4">{body}</div>
    </PageFrame>
  );
}
