// The one details sheet every page opens: a finding, an item, an agent or
// another agent's folder, as the navigation store's `detail` names it.
import { useRef } from "react";
import { useT } from "../i18n/i18n";
import { useApp } from "../stores/app";
import { type Detail, showDetail, useNav } from "../stores/nav";
import { FindingDetails } from "./FindingDetails";
import { ForeignToolDetails, HostDetails } from "./HostDetails";
import { ItemDetails } from "./ItemDetails";
import { snapshotIndex } from "../api/classify";
import { NotInLastScan, SideSheet } from "./SideSheet";

export const detailKey = (detail: Detail): string =>
  detail.kind === "host" ? `host:${detail.host}` : `${detail.kind}:${detail.id}`;

export function DetailsSheet() {
  const detail = useNav((s) => s.detail);
  // The last target stays drawn while the sheet closes.
  const last = useRef<Detail | null>(null);
  if (detail) last.current = detail;
  const shown = detail ?? last.current;
  return (
    <SideSheet open={detail !== null} onClose={() => showDetail(null)} width="34rem">
      {shown && <DetailContent key={detailKey(shown)} detail={shown} />}
    </SideSheet>
  );
}

function DetailContent({ detail }: { detail: Detail }) {
  const t = useT();
  const snapshot = useApp((s) => s.snapshot);
  const findings = useApp((s) => s.findings);
  const close = () => showDetail(null);
  if (snapshot) {
    if (detail.kind === "finding") {
      const finding = findings.get(detail.id);
      if (finding) return <FindingDetails finding={finding} snapshot={snapshot} onClose={close} />;
    } else if (detail.kind === "item") {
      const item = snapshotIndex(snapshot).itemsById.get(detail.id);
      if (item) return <ItemDetails item={item} snapshot={snapshot} onClose={close} />;
    } else if (detail.kind === "host") {
      const host = snapshot.hosts.find((record) => record.host === detail.host);
      if (host) return <HostDetails host={host} snapshot={snapshot} />;
    } else {
      const tool = snapshotIndex(snapshot).foreignToolsById.get(detail.id);
      if (tool) return <ForeignToolDetails tool={tool} snapshot={snapshot} />;
    }
  }
  return <NotInLastScan subtitle={t("Resolved or moved since.")} />;
}
