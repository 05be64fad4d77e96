// An item in the details sheet: what it is, who loads it and where it lies.
import { FolderOpen } from "lucide-react";
import { lookUpFindings, worstReviewRank } from "../api/classify";
import { hostLabels, kindText } from "../api/labels";
import type { Item, Snapshot } from "../api/records";
import { revealPath } from "../api/reveal";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { showPreview } from "../stores/nav";
import { Button } from "../widgets/Button";
import { kindIcons, openFileIcon } from "../widgets/icons";
import { HostMark } from "../widgets/marks";
import { OwnerPill, ReviewPill } from "../widgets/status";
import { itemPreviewPath } from "./preview";
import { RemoveButton } from "./RemovalDialog";
import { FindingsSection, PathList } from "./sheetParts";
import { SheetBody, SheetFooter, SheetHeader, SheetSection } from "./SideSheet";

export function ItemDetails({ item, snapshot, onClose }: { item: Item; snapshot: Snapshot; onClose: () => void }) {
  const t = useT();
  const findingsById = useApp((s) => s.findings);
  const findings = lookUpFindings(item.findingIds, findingsById);
  const rank = worstReviewRank(findings);
  const Icon = kindIcons[item.kind];
  const OpenIcon = openFileIcon;
  const preview = itemPreviewPath(item);
  const home = snapshot.device.home;
  return (
    <>
      <SheetHeader
        media={<Icon />}
        title={item.name}
        subtitle={kindText(item.kind)}
        badges={
          <>
            <OwnerPill item={item} />
            {rank && <ReviewPill rank={rank} />}
          </>
        }
      />
      <SheetBody>
        {item.description && (
          <p className="text-sm break-words whitespace-pre-wrap select-text">{item.description}</p>
        )}
        <FindingsSection findings={findings} snapshot={snapshot} subject="scope" />
        {item.visibleTo.length > 0 && (
          <SheetSection label={t("Loaded by")}>
            <div className="flex flex-wrap gap-3">
              {item.visibleTo.map((host) => (
                <span key={host} className="flex items-center gap-1 text-sm">
                  <HostMark host={host} size="xs" />
                  {hostLabels[host]}
                </span>
              ))}
            </div>
          </SheetSection>
        )}
        {item.linkTarget !== null ? (
          <SheetSection label={t("Link and its target")}>
            <PathList paths={[item.path, item.linkTarget]} home={home} preview={false} />
          </SheetSection>
        ) : (
          <SheetSection label={t("Path")}>
            <PathList paths={[item.path]} home={home} preview={false} />
          </SheetSection>
        )}
      </SheetBody>
      <SheetFooter
        start={item.removal && <RemoveButton removal={item.removal} onDone={onClose} />}
        end={
          <>
            <Button variant="outline" size="sm" onClick={() => void revealPath(item.path)}>
              <FolderOpen />
              {t("Reveal")}
            </Button>
            {preview !== null && (
              <Button variant="outline" size="sm" onClick={() => showPreview(preview)}>
                <OpenIcon />
                {t("Open file")}
              </Button>
            )}
          </>
        }
      />
    </>
  );
}
