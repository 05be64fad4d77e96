import { ownerLabel, reviewRank, lookUpFindings, worstReviewRank } from "../api/classify";
import { categoryText, reviewRankLabels } from "../api/labels";
import type { Finding, Item } from "../api/records";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { showFinding, showItem } from "../stores/nav";
import { reviewFills, reviewTextColours } from "./colours";
import { categoryIcons, kindIcons } from "./icons";
import { ReviewDot } from "./status";
import { TooltipLabel } from "./TooltipLabel";

// An item as a small button that opens it.
export function ItemChip({ item, icon = true }: { item: Item; icon?: boolean }) {
  const t = useT();
  const findings = useApp((state) => state.findings);
  const rank = worstReviewRank(lookUpFindings(item.findingIds, findings));
  const Icon = kindIcons[item.kind];
  const tooltip = [item.name, ownerLabel(item), ...(rank ? [t(reviewRankLabels[rank])] : [])].join(" · ");
  return (
    <TooltipLabel text={tooltip} side="top">
      <button
        type="button"
        onClick={() => showItem(item.id)}
        className="relative inline-flex h-8 max-w-60 items-center gap-1.5 rounded-md bg-muted px-2.5 text-sm hover:bg-accent"
      >
        {icon && <Icon className="size-4 shrink-0 text-muted-foreground" />}
        <span className="truncate">{item.name}</span>
        {rank && <ReviewDot rank={rank} className="absolute -top-0.5 -right-0.5 ring-2 ring-background" />}
      </button>
    </TooltipLabel>
  );
}

// A finding as a small button that opens it.
export function FindingChip({ finding, subject }: { finding: Finding; subject?: string | null }) {
  const t = useT();
  const rank = reviewRank(finding);
  const Icon = categoryIcons[finding.category];
  const label = categoryText(finding.category);
  return (
    <TooltipLabel text={t(reviewRankLabels[rank])} side="top">
      <button
        type="button"
        onClick={() => showFinding(finding.id)}
        className="inline-flex h-7 max-w-full items-center gap-1.5 overflow-hidden rounded-md border pr-2.5 text-sm hover:bg-accent"
      >
        <span aria-hidden="true" className={`h-full w-1 shrink-0 ${reviewFills[rank]}`} />
        <Icon className={`size-4 shrink-0 ${reviewTextColours[rank]}`} />
        <span className="font-medium whitespace-nowrap">{label}</span>
        {subject && <span className="truncate text-muted-foreground">{subject}</span>}
      </button>
    </TooltipLabel>
  );
}
