// The agents' marks where a segmented control expects an icon.
import type { LucideIcon } from "lucide-react";
import type { Host } from "../api/records";
import { BrandMark } from "../widgets/marks";

export const brandIcons = Object.fromEntries(
  (["claude", "codex", "omp"] as const).map((host) => [
    host,
    ({ className }: { className?: string }) => <BrandMark host={host} className={className} />,
  ]),
) as unknown as Record<Host, LucideIcon>;
