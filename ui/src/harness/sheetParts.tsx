// Sections the details sheets share: findings, paths and counts by kind.
import { FolderOpen } from "lucide-react";
import { compareFindings, findingSubject, scopeLabel } from "../api/classify";
import { kindGroupText, kindOrder } from "../api/labels";
import type { Finding, Snapshot } from "../api/records";
import { baseName, homeRelativePath } from "../i18n/format";
import { useT } from "../i18n/i18n";
import { showPreview } from "../stores/nav";
import { revealPath } from "../api/reveal";
import { Button } from "../widgets/Button";
import { FindingChip } from "../widgets/chips";
import { openFileIcon } from "../widgets/icons";
import { TooltipLabel } from "../widgets/TooltipLabel";
import { canPreview } from "./preview";
import { SheetSection } from "./SideSheet";


export function FindingsSection({
  findings,
  snapshot,
  subject,
}: {
  findings: readonly Finding[];
  snapshot: Snapshot;
  subject: "scope" | "target";
}) {
  const t = useT();
  if (findings.length === 0) return null;
  const sorted = [...findings].sort(compareFindings);
  return (
    <SheetSection label={t("Findings")} count={findings.length}>
      <div className="flex flex-col items-start gap-1.5">
        {sorted.map((finding) => (
          <FindingChip
            key={finding.id}
            finding={finding}
            subject={subject === "scope" ? scopeLabel(finding, snapshot) : findingSubject(finding, snapshot)}
          />
        ))}
      </div>
    </SheetSection>
  );
}

// Paths written from the home folder; `preview` decides which get a viewer
// button (none when false).
export function PathList({
  paths,
  home,
  preview = canPreview,
}: {
  paths: readonly string[];
  home: string;
  preview?: ((path: string) => boolean) | false;
}) {
  const t = useT();
  const OpenIcon = openFileIcon;
  return (
    <ul className="flex flex-col gap-1">
      {paths.map((path, index) => {
        const name = baseName(path);
        return (
          <li key={`${index}:${path}`} className="flex items-center gap-1">
            <TooltipLabel text={path}>
              <span className="min-w-0 flex-1 truncate font-mono text-xs select-text">{homeRelativePath(path, home)}</span>
            </TooltipLabel>
            {preview && preview(path) && (
              <TooltipLabel text={t("Open in the viewer")}>
                <Button
                  variant="ghost"
                  size="icon-xs"
                  aria-label={t("Open {{name}}", { name })}
                  onClick={() => showPreview(path)}
                >
                  <OpenIcon />
                </Button>
              </TooltipLabel>
            )}
            <TooltipLabel text={t("Reveal in the file manager")}>
              <Button
                variant="ghost"
                size="icon-xs"
                aria-label={t("Reveal {{name}}", { name })}
                onClick={() => void revealPath(path)}
              >
                <FolderOpen />
              </Button>
            </TooltipLabel>
          </li>
        );
      })}
    </ul>
  );
}

export function KindCounts({ counts }: { counts: Partial<Record<string, number>> }) {
  useT();
  const present = kindOrder.filter((kind) => (counts[kind] ?? 0) > 0);
  if (present.length === 0) return null;
  return (
    <dl className="grid grid-cols-2 gap-x-4 gap-y-1 text-sm">
      {present.map((kind) => (
        <div key={kind} className="flex items-center justify-between gap-2">
          <dt className="text-muted-foreground">{kindGroupText(kind)}</dt>
          <dd className="font-mono">{counts[kind]}</dd>
        </div>
      ))}
    </dl>
  );
}
