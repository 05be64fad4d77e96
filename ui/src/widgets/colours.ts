// One colour language for items and findings (theme tokens only).
import type { ReviewRank } from "../api/labels";
import type { Owner } from "../api/records";

// Dots, bars and legends.
export const reviewFills: Record<ReviewRank, string> = {
  error: "bg-critical",
  changed: "bg-warn",
  unreviewed: "bg-muted-foreground",
  validated: "bg-ok",
};

export const reviewTextColours: Record<ReviewRank, string> = {
  error: "text-critical",
  changed: "text-warn",
  unreviewed: "text-foreground",
  validated: "text-ok",
};

// Pills and count buttons.
export const reviewTints: Record<ReviewRank, string> = {
  error: "bg-critical/15 text-critical",
  changed: "bg-warn/15 text-warn",
  unreviewed: "bg-muted text-foreground",
  validated: "bg-ok/15 text-ok",
};

// Added to a tint on count buttons.
export const reviewTintHovers: Partial<Record<ReviewRank, string>> = {
  error: "hover:bg-critical/25",
};

export const ownerFills: Record<Owner, string> = {
  velorin: "bg-foreground",
  project: "bg-foreground/70",
  thirdParty: "bg-foreground/45",
  unknown: "bg-foreground/25",
};

export type Tone = "ok" | "warn" | "critical" | "info" | "neutral";

export const toneFills: Record<Tone, string> = {
  ok: "bg-ok",
  warn: "bg-warn",
  critical: "bg-critical",
  info: "bg-info",
  neutral: "bg-muted-foreground/50",
};

// Badge texts: every tone but neutral writes in its own colour.
export const toneTexts: Record<Tone, string> = {
  ok: "text-ok",
  warn: "text-warn",
  critical: "text-critical",
  info: "text-info",
  neutral: "",
};
