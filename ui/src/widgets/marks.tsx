import type { Host } from "../api/records";
import { hostLabels } from "../api/labels";
import claudeMark from "../assets/marks/claude.svg";
import codexMark from "../assets/marks/codex.svg";
import ompMark from "../assets/marks/omp.svg";
import { cn } from "./cn";
import { TooltipLabel } from "./TooltipLabel";

const marks: Record<Host, string> = { claude: claudeMark, codex: codexMark, omp: ompMark };

// An agent's monochrome mark, drawn as a mask in the current text colour.
export function BrandMark({ host, className }: { host: Host; className?: string }) {
  const url = `url("${marks[host]}")`;
  return (
    <span
      aria-hidden="true"
      data-mark={host}
      className={cn("inline-block size-5 shrink-0 bg-current", className)}
      style={{
        maskImage: url,
        maskSize: "contain",
        maskRepeat: "no-repeat",
        maskPosition: "center",
        WebkitMaskImage: url,
        WebkitMaskSize: "contain",
        WebkitMaskRepeat: "no-repeat",
        WebkitMaskPosition: "center",
      }}
    />
  );
}

export type HostMarkSize = "xs" | "sm" | "md" | "lg";
const boxSizes: Record<HostMarkSize, string> = { xs: "size-5", sm: "size-6", md: "size-8", lg: "size-10" };

// The mark filling 70 % of a square box; with `tooltip`, the host's name is
// its tooltip and accessible name.
export function HostMark({ host, size = "sm", tooltip = false }: { host: Host; size?: HostMarkSize; tooltip?: boolean }) {
  const box = (
    <span
      className={cn("inline-flex shrink-0 items-center justify-center", boxSizes[size])}
      {...(tooltip ? { role: "img", "aria-label": hostLabels[host] } : {})}
    >
      <BrandMark host={host} className="size-[70%]" />
    </span>
  );
  return tooltip ? <TooltipLabel text={hostLabels[host]}>{box}</TooltipLabel> : box;
}
