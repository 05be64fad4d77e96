// One limit of a provider: what is left, when it resets, and the forecast.
import type { ReactNode } from "react";
import { currentLocale, useT } from "../i18n/i18n";
import { cn } from "../widgets/cn";
import { StatusBadge } from "../widgets/status";
import { TooltipLabel } from "../widgets/TooltipLabel";
import {
  dailyAllowance,
  forecastStatuses,
  forecastText,
  resetPassed,
  shownLikely,
  shownRange,
  statusOf,
  type QuotaBudget,
} from "./forecast";
import { QuotaGauge } from "./QuotaGauge";
import {
  budgetTitle,
  formatFullTime,
  formatTimeLeft,
  formatWeekdayTime,
  gaugeTone,
  gaugeToneColours,
  providerColours,
  remainingOf,
  roundHalfUp,
} from "./quotaLabels";
import { WindowTimeline } from "./WindowTimeline";

const DAY = 86_400;

const capitalised = (text: string) => text.charAt(0).toLocaleUpperCase(currentLocale()) + text.slice(1);

function Fact({ label, children, className }: { label: string; children: ReactNode; className: string }) {
  return (
    <div className="flex items-baseline justify-between gap-3 text-[13px]">
      <span className="text-muted-foreground">{label}</span>
      <span className={cn("font-mono tabular-nums", className)}>{children}</span>
    </div>
  );
}

export function BudgetPanel({ budget, now }: { budget: QuotaBudget; now: number }) {
  const t = useT();
  const { window, runway } = budget;
  const remaining = remainingOf(window.usedPercent);
  const passed = resetPassed(window, now);
  const tone = gaugeTone(remaining, budget.stale || passed);
  const windowLeft = runway ? ((runway.reset - now) / (runway.reset - runway.start)) * 100 : null;
  const title = budgetTitle(window.durationMinutes);
  const status = statusOf(budget);
  const look = forecastStatuses[status];
  const likely = shownLikely(budget);
  const range = shownRange(budget);
  const days = runway ? (runway.reset - now) / DAY : 0;

  return (
    <div className="flex min-w-0 flex-1 flex-col gap-3" data-budget={window.id}>
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-sm font-medium">{title}</h3>
        <StatusBadge tone={look.tone} text={t(look.label)} />
      </div>
      <div className="flex items-center gap-4">
        <QuotaGauge
          remaining={remaining}
          timeLeft={windowLeft}
          colour={providerColours[budget.provider]}
          tone={tone}
          size={136}
        >
          <span
            className="font-mono text-3xl font-semibold tabular-nums"
            style={tone ? { color: gaugeToneColours[tone] } : undefined}
          >
            {roundHalfUp(remaining)}%
          </span>
          <span className="text-xs text-muted-foreground">{t("left")}</span>
        </QuotaGauge>
        <div className="flex min-w-0 flex-col gap-1">
          {window.resetsAt === null ? (
            <span className="text-[13px] text-muted-foreground">{t("Reset unknown")}</span>
          ) : (
            <>
              <span className="text-xs text-muted-foreground">{t("Resets in")}</span>
              <TooltipLabel text={formatFullTime(window.resetsAt)}>
                <span className="font-mono text-2xl font-semibold tabular-nums">{formatTimeLeft(window.resetsAt, now)}</span>
              </TooltipLabel>
              <span className="text-xs text-muted-foreground">{formatWeekdayTime(window.resetsAt)}</span>
            </>
          )}
          <p className={cn("text-[13px]", look.text)} data-forecast="">
            {capitalised(forecastText(budget, now))}
          </p>
        </div>
      </div>
      {runway && <WindowTimeline runway={runway} likely={likely} range={range} now={now} />}
      {likely && runway && (
        <div className="flex flex-col gap-1">
          {likely.emptyAt !== null ? (
            <>
              <Fact label={t("Empty")} className="text-critical">
                <TooltipLabel text={formatFullTime(likely.emptyAt)}>
                  <span>{formatWeekdayTime(likely.emptyAt)}</span>
                </TooltipLabel>
              </Fact>
              {range?.fast.emptyAt != null && (
                <Fact label={t("Range")} className="text-muted-foreground">
                  {formatWeekdayTime(range.fast.emptyAt)} – {formatWeekdayTime(range.slow.emptyAt ?? runway.reset)}
                </Fact>
              )}
              <Fact label={t("Lockout")} className="text-critical">
                ≈ {formatTimeLeft(runway.reset, likely.emptyAt)}
              </Fact>
            </>
          ) : (
            <Fact label={t("At reset")} className="text-ok">
              ≈ {t("{{percent}}% spare", { percent: roundHalfUp(likely.leftAtReset) })}
            </Fact>
          )}
        </div>
      )}
      {likely?.emptyAt != null && runway && days >= 1 && (
        <p className="text-[13px] text-muted-foreground" data-allowance="">
          {t("Spend at most")}{" "}
          <span className="font-mono font-semibold text-foreground tabular-nums">
            {formatAllowance(dailyAllowance(remaining, days))}%
          </span>{" "}
          {t("a day to last until")} {formatWeekdayTime(runway.reset)}.
        </p>
      )}
    </div>
  );
}

// One decimal at most, in the page's language.
const formatAllowance = (value: number) =>
  new Intl.NumberFormat(currentLocale(), { maximumFractionDigits: 1 }).format(value);
