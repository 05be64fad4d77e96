// The sidebar's quota rows: one per watched subscription, with every limit
// it reports; collapsed, a small gauge whose hover card holds the same lines.
import { type ReactNode, useEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import type { Provider, QuotaWindow } from "../api/records";
import { useT } from "../i18n/i18n";
import { cn } from "../widgets/cn";
import { BrandMark } from "../widgets/marks";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { useSettings } from "../stores/settings";
import { resetPassed } from "./forecast";
import { QuotaGauge } from "./QuotaGauge";
import {
  formatLocalTime,
  formatTimeLeft,
  gaugeTone,
  installToSeeQuotas,
  isMissing,
  remainingOf,
  roundHalfUp,
  shortWindowLabel,
  visibleProviders,
  type GaugeTone,
} from "./quotaLabels";
import { useQuota, type QuotaView } from "../stores/quotaStore";

const shortNames: Record<Provider, string> = { codex: "Codex", claude: "Claude" };
const companies: Record<Provider, string> = { codex: "OpenAI", claude: "Anthropic" };

const toneTexts: Record<GaugeTone, string> = {
  neutral: "text-muted-foreground",
  critical: "text-critical",
  warn: "text-warn",
};
const toneBars: Record<GaugeTone, string> = {
  neutral: "bg-muted-foreground/40",
  critical: "bg-critical",
  warn: "bg-warn",
};

interface WindowLine {
  window: QuotaWindow;
  remaining: number;
  tone: GaugeTone | null;
  resetsIn: string | null;
  description: string;
  tooltip: string;
}

interface Row {
  provider: Provider;
  missing: boolean;
  error: string | null;
  warn: boolean;
  status: string | null;
  lines: WindowLine[];
  label: string;
}

// Everything a provider's row shows, worked out from the store.
export function rowOf(provider: Provider, view: QuotaView, t: (key: string, values?: Record<string, string | number>) => string): Row {
  const snapshot = view.snapshot;
  const missing = isMissing(snapshot, provider);
  const windows = snapshot?.windows.filter((window) => window.provider === provider) ?? [];
  const ownError = snapshot ? (provider === "codex" ? snapshot.codexError : snapshot.claudeError) : null;
  const error = missing ? null : (ownError ?? view.error);
  const anyPassed = windows.some((window) => resetPassed(window, view.now));
  const warn = !missing && (view.stale || error !== null || anyPassed);
  const name = shortNames[provider];

  let status: string | null = null;
  if (missing) status = null;
  else if (error !== null) status = windows.length > 0 ? t("Stale") : t("Unavailable");
  else if (snapshot) status = windows.length === 0 ? t("No data") : warn ? t("Stale") : null;
  else status = t("Loading…");

  const lines = windows.map((window): WindowLine => {
    const remaining = remainingOf(window.usedPercent);
    const muted = view.stale || error !== null || resetPassed(window, view.now);
    const resetsIn = window.resetsAt !== null ? formatTimeLeft(window.resetsAt, view.now) : null;
    let description = t("{{name}} {{limit}}: {{percent}}% left", {
      name,
      limit: shortWindowLabel(window),
      percent: roundHalfUp(remaining),
    });
    if (resetsIn !== null) description += ` ${t("for {{time}}", { time: resetsIn })}`;
    if (muted) description += ` ${t("(stale)")}`;
    const reset =
      window.resetsAt === null ? t("reset unavailable") : t("resets {{when}}", { when: formatLocalTime(window.resetsAt) });
    return { window, remaining, tone: gaugeTone(remaining, muted), resetsIn, description, tooltip: `${description} · ${reset}` };
  });

  let label = t("{{name}} / {{company}} quotas", { name, company: companies[provider] });
  if (missing) label += `: ${installToSeeQuotas(provider)}`;
  else if (status !== null) label += `: ${status}`;

  return { provider, missing, error, warn, status, lines, label };
}

function Mark({ row }: { row: Row }) {
  return <BrandMark host={row.provider} className={cn("size-3.5", row.warn && "text-warn")} />;
}

function Line({ line, mark, row }: { line: WindowLine; mark: boolean; row: Row }) {
  const t = useT();
  return (
    <TooltipLabel text={line.tooltip} side="right">
      <div className="flex flex-col gap-1 py-0.5" data-window={line.window.id}>
        <div className="flex items-center gap-1.5 text-xs">
          {mark && <Mark row={row} />}
          <span className="min-w-0 flex-1 truncate text-muted-foreground">{shortWindowLabel(line.window)}</span>
          <span className={cn("font-mono tabular-nums", line.tone && toneTexts[line.tone])}>
            {roundHalfUp(line.remaining)}%
          </span>
          {line.resetsIn !== null && (
            <span className="font-mono text-muted-foreground tabular-nums">
              {t("for")} {line.resetsIn}
            </span>
          )}
        </div>
        <div
          role="progressbar"
          aria-label={line.description}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={roundHalfUp(line.remaining)}
          className="h-1 w-full overflow-hidden rounded-full bg-sidebar-foreground/10"
        >
          <div
            className={cn("h-full rounded-full", line.tone ? toneBars[line.tone] : "bg-sidebar-foreground/70")}
            style={{ width: `${line.remaining}%` }}
          />
        </div>
      </div>
    </TooltipLabel>
  );
}

function StatusWord({ row }: { row: Row }) {
  if (row.status === null) return null;
  const word = <span className={cn("text-xs", row.warn ? "text-warn" : "text-muted-foreground")}>{row.status}</span>;
  return row.error ? (
    <TooltipLabel text={row.error} side="right">
      <span tabIndex={0}>{word}</span>
    </TooltipLabel>
  ) : (
    word
  );
}

function ExpandedRow({ row }: { row: Row }) {
  let body: ReactNode;
  if (row.missing) {
    body = (
      <div className="flex items-center gap-1.5 text-xs text-muted-foreground">
        <Mark row={row} />
        <span>{installToSeeQuotas(row.provider)}</span>
      </div>
    );
  } else if (row.lines.length > 0) {
    body = row.lines.map((line) => <Line key={line.window.id} line={line} mark row={row} />);
  } else {
    body = (
      <div className="flex items-center gap-1.5 text-xs">
        <Mark row={row} />
        <span className="min-w-0 flex-1 truncate">{shortNames[row.provider]}</span>
        <StatusWord row={row} />
      </div>
    );
  }
  return (
    <div role="group" aria-label={row.label} className="flex flex-col gap-0.5 px-2" data-quota-row={row.provider}>
      {body}
    </div>
  );
}

const OPEN_DELAY = 100;
const CLOSE_DELAY = 150;

function CollapsedRow({ row }: { row: Row }) {
  const t = useT();
  const button = useRef<HTMLButtonElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const later = (delay: number, action: () => void) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(action, delay);
  };
  const open = () =>
    later(OPEN_DELAY, () => {
      const box = button.current?.getBoundingClientRect();
      if (box) setPlace({ left: box.right + 8, top: box.top });
    });
  const close = () => later(CLOSE_DELAY, () => setPlace(null));

  const least = row.lines.reduce<WindowLine | null>(
    (lowest, line) => (lowest === null || line.remaining < lowest.remaining ? line : lowest),
    null,
  );
  return (
    <>
      <button
        ref={button}
        type="button"
        aria-label={row.label}
        className="mx-auto flex rounded-full outline-none focus-visible:ring-2 focus-visible:ring-ring/50"
        onPointerEnter={open}
        onPointerLeave={close}
        onFocus={open}
        onBlur={close}
        data-quota-row={row.provider}
      >
        <QuotaGauge
          remaining={least?.remaining ?? 0}
          colour="var(--sidebar-foreground)"
          tone={least ? least.tone : "neutral"}
          size={34}
        >
          <Mark row={row} />
        </QuotaGauge>
      </button>
      {place &&
        createPortal(
          <div
            className="fixed z-50 flex w-64 flex-col gap-1.5 rounded-md border bg-popover p-3 text-popover-foreground shadow-md"
            style={place}
            onPointerEnter={open}
            onPointerLeave={close}
          >
            <div className="flex items-center gap-1.5 text-[13px] font-medium">
              <Mark row={row} />
              <span className="flex-1">{shortNames[row.provider]}</span>
              {row.missing && <span className="text-xs text-muted-foreground">{t("Not installed")}</span>}
              {row.status !== null && (
                <span className={cn("text-xs", row.warn ? "text-warn" : "text-muted-foreground")}>{row.status}</span>
              )}
            </div>
            {row.missing && <p className="text-xs text-muted-foreground">{installToSeeQuotas(row.provider)}</p>}
            {row.lines.map((line) => (
              <Line key={line.window.id} line={line} mark={false} row={row} />
            ))}
            {row.error && <p className="text-xs break-words text-muted-foreground select-text">{row.error}</p>}
          </div>,
          document.body,
        )}
    </>
  );
}

export function SidebarQuotas({ collapsed }: { collapsed: boolean }) {
  const t = useT();
  const view = useQuota();
  const settings = useSettings();
  const rows = visibleProviders(settings).map((provider) => rowOf(provider, view, t));
  return (
    <div aria-label={t("AI quota left")} role="group" className="flex flex-col gap-2">
      {rows.map((row) =>
        collapsed ? <CollapsedRow key={row.provider} row={row} /> : <ExpandedRow key={row.provider} row={row} />,
      )}
    </div>
  );
}
