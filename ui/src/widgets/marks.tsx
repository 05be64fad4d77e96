import type { ReactNode } from "react";
import type { Host } from "../api/records";
import { hostLabels } from "../api/labels";
import { cn } from "./cn";
import { TooltipLabel } from "./TooltipLabel";

// The marks' shapes on a 24-unit square, in the current text colour. They
// are drawn inline: an SVG file as an image is a document of its own to the
// web view, parsed and kept for each mark.
const markShapes: Record<Host, ReactNode> = {
  claude: (
    <g fill="currentColor">
      {[0, 45, 90, 135].map((angle) => (
        <rect key={angle} x="10.75" y="1" width="2.5" height="22" rx="1.25" transform={`rotate(${angle} 12 12)`} />
      ))}
    </g>
  ),
  codex: (
    <>
      <path
        fill="currentColor"
        fillRule="evenodd"
        d="M12 1.5 21.1 6.75v10.5L12 22.5l-9.1-5.25V6.75zm0 3.46L5.9 8.48v7.04L12 19.04l6.1-3.52V8.48z"
      />
      <path
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
        strokeLinejoin="round"
        d="m9 9.5 2.5 2.5L9 14.5M13 14.5h2.5"
      />
    </>
  ),
  omp: (
    <>
      <path fill="currentColor" fillRule="evenodd" d="M12 2a10 10 0 1 1 0 20 10 10 0 0 1 0-20zm0 3a7 7 0 1 0 0 14 7 7 0 0 0 0-14z" />
      <circle cx="12" cy="12" r="3" fill="currentColor" />
    </>
  ),
};

// An agent's monochrome mark in the current text colour, fitted into its box.
export function BrandMark({ host, className }: { host: Host; className?: string }) {
  return (
    <svg
      aria-hidden="true"
      data-mark={host}
      viewBox="0 0 24 24"
      className={cn("inline-block size-5 shrink-0", className)}
    >
      {markShapes[host]}
    </svg>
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
