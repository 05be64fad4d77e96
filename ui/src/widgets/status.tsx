import { ownerLabel } from "../api/classify";
import { ownerLabels, ownerOrder, reviewRankLabels, reviewRankOrder, type ReviewRank } from "../api/labels";
import type { Item, Owner } from "../api/records";
import { useT } from "../i18n/i18n";
import { cn } from "./cn";
import { ownerFills, reviewFills, reviewTints, toneFills, toneTexts, type Tone } from "./colours";
import { TooltipLabel } from "./TooltipLabel";

export function ToneDot({ tone, className }: { tone: Tone; className?: string }) {
  return <span aria-hidden="true" className={cn("inline-block size-2 shrink-0 rounded-full", toneFills[tone], className)} />;
}

export function StatusBadge({ tone, text }: { tone: Tone; text: string }) {
  return (
    <span
      className={cn(
        "inline-flex h-5 items-center gap-1.5 rounded-md bg-secondary px-2 text-xs font-medium whitespace-nowrap",
        toneTexts[tone] || "text-secondary-foreground",
      )}
    >
      <ToneDot tone={tone} className="size-1.5" />
      {text}
    </span>
  );
}

export function ReviewDot({ rank, className }: { rank: ReviewRank; className?: string }) {
  return <span aria-hidden="true" className={cn("inline-block size-2 shrink-0 rounded-full", reviewFills[rank], className)} />;
}

export function ReviewPill({ rank }: { rank: ReviewRank }) {
  const t = useT();
  return (
    <span className={cn("inline-flex h-5 items-center gap-1.5 rounded-full px-2 text-xs font-medium", reviewTints[rank])}>
      <ReviewDot rank={rank} className="size-1.5" />
      {t(reviewRankLabels[rank])}
    </span>
  );
}

export function OwnerPill({ item }: { item: Item }) {
  useT();
  return (
    <span className="inline-flex h-5 items-center gap-1.5 rounded-full border px-2 text-xs">
      <span aria-hidden="true" className={cn("inline-block size-1.5 rounded-full", ownerFills[item.owner])} />
      {ownerLabel(item)}
    </span>
  );
}

export function StateLegend({ kind }: { kind: "owner" | "state" }) {
  const t = useT();
  const entries =
    kind === "owner"
      ? ownerOrder.map((owner) => ({ key: owner, fill: ownerFills[owner], label: ownerText(owner, t) }))
      : reviewRankOrder.map((rank) => ({ key: rank, fill: reviewFills[rank], label: t(reviewRankLabels[rank]) }));
  return (
    <div className="flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-muted-foreground">
      {entries.map((entry) => (
        <span key={entry.key} className="inline-flex items-center gap-1.5">
          <span aria-hidden="true" className={cn("inline-block size-2 rounded-[2px]", entry.fill)} />
          {entry.label}
        </span>
      ))}
    </div>
  );
}

// "Velorin" is never translated.
const ownerText = (owner: Owner, t: (key: string) => string) =>
  owner === "velorin" ? ownerLabels.velorin : t(ownerLabels[owner]);

interface Segment {
  key: string;
  count: number;
  fill: string;
  label: string;
}

function SegmentBar({ segments, className, label }: { segments: Segment[]; className: string; label?: string }) {
  const total = segments.reduce((sum, segment) => sum + segment.count, 0);
  const shown = segments.filter((segment) => segment.count > 0);
  return (
    <div
      className={cn("flex w-full gap-px overflow-hidden rounded-full bg-muted", className)}
      {...(label === undefined ? { "aria-hidden": true } : { role: "img", "aria-label": label })}
    >
      {shown.map((segment) => (
        <TooltipLabel key={segment.key} text={`${segment.label} · ${segment.count}`} side="top" align="center">
          <div
            data-segment={segment.key}
            className={cn("h-full", segment.fill)}
            style={{ width: `${(segment.count / Math.max(total, 1)) * 100}%` }}
          />
        </TooltipLabel>
      ))}
    </div>
  );
}

export function OwnerBar({ counts, className }: { counts: Record<Owner, number>; className?: string }) {
  const t = useT();
  const segments = ownerOrder.map((owner) => ({
    key: owner,
    count: counts[owner] ?? 0,
    fill: ownerFills[owner],
    label: ownerText(owner, t),
  }));
  const named = segments.filter((segment) => segment.count > 0).map((segment) => `${segment.label} ${segment.count}`);
  return <SegmentBar segments={segments} className={cn("h-2", className)} label={named.length ? named.join(", ") : t("Empty")} />;
}

export function ReviewBar({ counts, className }: { counts: Record<ReviewRank, number>; className?: string }) {
  const t = useT();
  const segments = reviewRankOrder.map((rank) => ({
    key: rank,
    count: counts[rank] ?? 0,
    fill: reviewFills[rank],
    label: t(reviewRankLabels[rank]),
  }));
  return <SegmentBar segments={segments} className={cn("h-1.5", className)} />;
}
