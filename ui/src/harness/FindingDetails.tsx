// A finding in the details sheet: what it says, what it concerns, and how
// to validate or remove it.
import { TriangleAlert } from "lucide-react";
import { useState } from "react";
import { reviewRank, scopeLabel, snapshotIndex } from "../api/classify";
import { categoryText } from "../api/labels";
import type { Finding, Snapshot } from "../api/records";
import { formatDateTime } from "../i18n/format";
import { useT } from "../i18n/i18n";
import { unvalidateFindings } from "../stores/app";
import { Button } from "../widgets/Button";
import { ItemChip } from "../widgets/chips";
import { categoryIcons } from "../widgets/icons";
import { HostMark } from "../widgets/marks";
import { Spinner } from "../widgets/Spinner";
import { ReviewPill } from "../widgets/status";
import { RemoveButton } from "./RemovalDialog";
import { PathList } from "./sheetParts";
import { Facts, SheetBody, SheetFooter, SheetHeader, SheetSection } from "./SideSheet";
import { ValidateDialog } from "./ValidateDialog";

export function FindingDetails({
  finding,
  snapshot,
  onClose,
}: {
  finding: Finding;
  snapshot: Snapshot;
  onClose: () => void;
}) {
  const t = useT();
  const [validating, setValidating] = useState(false);
  const [unvalidating, setUnvalidating] = useState(false);
  const Icon = categoryIcons[finding.category];
  const host = finding.scope.kind === "global" ? finding.scope.host : null;
  const items = snapshotIndex(snapshot).itemsByFinding.get(finding.id) ?? [];

  const onUnvalidate = async () => {
    setUnvalidating(true);
    await unvalidateFindings([finding.id]);
    setUnvalidating(false);
  };

  return (
    <>
      <SheetHeader
        media={<Icon />}
        title={finding.title}
        subtitle={
          <>
            <span>{categoryText(finding.category)}</span>
            <span>·</span>
            {host && <HostMark host={host} size="xs" />}
            <span>{scopeLabel(finding, snapshot)}</span>
          </>
        }
        badges={<ReviewPill rank={reviewRank(finding)} />}
      />
      <SheetBody>
        {finding.review === "changed" && (
          <div role="status" className="flex gap-2 rounded-md border border-warn/30 bg-warn/10 p-3 text-sm text-warn">
            <TriangleAlert className="mt-0.5 size-4 shrink-0" />
            <div>
              <div className="font-medium">{t("Changed since you validated it")}</div>
              {finding.validatedAt && (
                <div>{t("Validated {{when}}", { when: formatDateTime(finding.validatedAt) })}</div>
              )}
            </div>
          </div>
        )}
        {finding.detail && <p className="text-sm break-words whitespace-pre-wrap select-text">{finding.detail}</p>}
        {items.length > 0 && (
          <SheetSection label={t("Concerns")} count={items.length}>
            <div className="flex flex-wrap gap-1.5">
              {items.map((item) => (
                <ItemChip key={item.id} item={item} />
              ))}
            </div>
          </SheetSection>
        )}
        {finding.paths.length > 0 && (
          <SheetSection label={t("Paths")} count={finding.paths.length}>
            <PathList paths={finding.paths} home={snapshot.device.home} />
          </SheetSection>
        )}
        {(finding.validatedAt !== null || finding.note !== null) && (
          <SheetSection label={t("Validation")}>
            <Facts
              rows={[
                finding.validatedAt !== null && [t("Validated"), formatDateTime(finding.validatedAt)],
                finding.note !== null && [t("Note"), <span className="whitespace-pre-wrap">{finding.note}</span>],
              ]}
            />
          </SheetSection>
        )}
      </SheetBody>
      <SheetFooter
        start={
          <>
            {finding.removal && <RemoveButton removal={finding.removal} onDone={onClose} />}
            {!finding.validatable && (
              <span className="text-xs text-muted-foreground">{t("Needs a fix; it cannot be validated")}</span>
            )}
          </>
        }
        end={
          <>
            {finding.validatedAt !== null && (
              <Button
                variant="outline"
                size="sm"
                disabled={unvalidating}
                // Gone, it hands the keyboard to the Validate drawn in its stead.
                data-focus-key="finding-validation"
                onClick={() => void onUnvalidate()}
              >
                {unvalidating && <Spinner />}
                {t("Unvalidate")}
              </Button>
            )}
            {finding.validatable && finding.review !== "validated" && (
              <Button
                variant="brand"
                size="sm"
                data-focus-key="finding-validation"
                // Gone, it hands the keyboard to the sheet itself, not to the
                // Unvalidate drawn in its stead, where the next Enter would
                // undo what it did.
                data-hands-to-region=""
                onClick={() => setValidating(true)}
              >
                {finding.review === "changed" ? t("Validate again") : t("Validate")}
              </Button>
            )}
          </>
        }
      />
      <ValidateDialog findings={[finding]} open={validating} onOpenChange={setValidating} />
    </>
  );
}
