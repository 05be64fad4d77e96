import { Download } from "lucide-react";
import { useState } from "react";
import type { HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { HostMark } from "../widgets/marks";
import { EmptyState } from "../widgets/PageFrame";
import { useApp } from "../stores/app";
import { InstallButton, InstallDialog } from "./InstallDialog";
import { agentDescriptions } from "./labels";
import { ToolFacts } from "./ToolFacts";
import { ToolStatusBadge } from "./ToolStatusBadge";
import { showsUpdateButton, UpdateButton } from "./UpdateDialog";

// One agent and its command-line tool. The install dialog stays mounted
// once the tool is installed, so it can still show how the install ended.
export function AgentCard({ host, home }: { host: HostRecord; home: string }) {
  const t = useT();
  const [installOpen, setInstallOpen] = useState(false);
  const updating = useApp((state) => state.updates[host.host]?.running ?? false);
  const installed = host.tool.executable !== null;
  return (
    <div data-agent={host.host} className="flex flex-col gap-3 rounded-lg border bg-card p-4 text-card-foreground">
      <div className="flex items-center gap-2">
        <HostMark host={host.host} size="sm" />
        <h3 className="min-w-0 flex-1 truncate text-sm font-semibold">{host.label}</h3>
        {!showsUpdateButton(host, updating) && <ToolStatusBadge host={host} />}
        <UpdateButton host={host} />
      </div>
      {installed ? (
        <ToolFacts host={host.host} tool={host.tool} home={home} />
      ) : (
        <EmptyState
          icon={<Download />}
          title={t("Install {{name}}", { name: host.label })}
          description={t(agentDescriptions[host.host])}
        >
          <InstallButton host={host} onOpen={() => setInstallOpen(true)} />
        </EmptyState>
      )}
      <InstallDialog host={host} open={installOpen} onOpenChange={setInstallOpen} />
    </div>
  );
}
