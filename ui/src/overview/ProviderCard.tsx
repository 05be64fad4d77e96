// One watched subscription on the Overview: its 5-hour and weekly limits,
// or why they cannot be shown.
import { RefreshCw, TriangleAlert } from "lucide-react";
import type { Provider } from "../api/records";
import { useT } from "../i18n/i18n";
import { Button } from "../widgets/Button";
import { cn } from "../widgets/cn";
import { BrandMark } from "../widgets/marks";
import { EmptyState } from "../widgets/PageFrame";
import { Spinner } from "../widgets/Spinner";
import { StatusBadge } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { BudgetPanel } from "./BudgetPanel";
import type { QuotaBudget } from "./forecast";
import { installToSeeQuotas, providerNames } from "./quotaLabels";
import { refreshQuotas } from "../stores/quotaStore";

export interface ProviderCardProps {
  provider: Provider;
  budgets: QuotaBudget[];
  plan: string | null;
  missing: boolean;
  failure: string | null;
  refreshing: boolean;
  now: number;
}

// Wider cards for more budgets, by the width of the page area.
function spanOf(count: number): string {
  if (count >= 3) return "@min-[36rem]:col-span-2 @min-[52rem]:col-span-3";
  if (count === 2) return "@min-[36rem]:col-span-2";
  return "";
}

export function ProviderCard({ provider, budgets, plan, missing, failure, refreshing, now }: ProviderCardProps) {
  const t = useT();
  const name = providerNames[provider];

  let content;
  if (missing) {
    content = (
      <EmptyState
        title={installToSeeQuotas(provider)}
        description={t(
          "Velorin reads the limits through the {{name}} command line tool, which is not installed on this machine.",
          { name },
        )}
      />
    );
  } else if (budgets.length > 0) {
    content = (
      <div className="flex flex-col gap-6 @min-[36rem]:flex-row">
        {budgets.map((budget) => (
          <BudgetPanel key={budget.window.id} budget={budget} now={now} />
        ))}
      </div>
    );
  } else if (failure !== null) {
    content = (
      <div className="flex flex-col items-center gap-2 py-8 text-center">
        <TriangleAlert className="size-6 text-warn" aria-hidden="true" />
        <h3 className="text-sm font-semibold">{t("Couldn't read the limits")}</h3>
        <p className="text-[13px] break-words text-muted-foreground select-text">{failure}</p>
        <Button variant="outline" size="sm" disabled={refreshing} onClick={() => void refreshQuotas()}>
          {refreshing ? <Spinner /> : <RefreshCw />}
          {refreshing ? t("Reading…") : t("Try again")}
        </Button>
      </div>
    );
  } else {
    content = (
      <EmptyState
        title={t("No limits reported yet")}
        description={t("{{name}} has not reported a 5-hour or weekly limit.", { name })}
      />
    );
  }

  return (
    <section
      className={cn("flex min-w-0 flex-col gap-4 rounded-xl border bg-card p-5 text-card-foreground", spanOf(budgets.length))}
      data-provider={provider}
      aria-label={name}
    >
      <header className="flex items-start gap-3">
        <div className="min-w-0 flex-1">
          <h2 className="flex items-center gap-2 text-[15px] font-semibold">
            <BrandMark host={provider} className="size-4" />
            {name}
          </h2>
          {plan && <p className="text-[13px] text-muted-foreground">{plan}</p>}
        </div>
        {failure !== null && !missing && (
          <TooltipLabel
            text={budgets.length > 0 ? t("Showing the last reading. {{error}}", { error: failure }) : failure}
            align="end"
          >
            <span tabIndex={0} className="rounded-md outline-none focus-visible:ring-2 focus-visible:ring-ring/50">
              <StatusBadge tone="warn" text={budgets.length > 0 ? t("Stale") : t("Unavailable")} />
            </span>
          </TooltipLabel>
        )}
      </header>
      {content}
    </section>
  );
}
