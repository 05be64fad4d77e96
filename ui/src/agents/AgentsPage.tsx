import type { Host, HostRecord } from "../api/records";
import { useT } from "../i18n/i18n";
import { PageFrame, SectionFrame } from "../widgets/PageFrame";
import { useApp } from "../stores/app";
import { AgentCard } from "./AgentCard";

const codingAgents: readonly Host[] = ["claude", "codex"];

// One column, two from a page area 56rem wide.
function CardGrid({ hosts, home }: { hosts: HostRecord[]; home: string }) {
  return (
    <div className="grid grid-cols-1 gap-4 @4xl:grid-cols-2">
      {hosts.map((host) => (
        <AgentCard key={host.host} host={host} home={home} />
      ))}
    </div>
  );
}

export function AgentsPage() {
  const t = useT();
  const snapshot = useApp((state) => state.snapshot);
  if (!snapshot) return null;
  const home = snapshot.device.home;
  const coding = codingAgents.flatMap((name) => snapshot.hosts.filter((host) => host.host === name));
  const omp = snapshot.hosts.find((host) => host.host === "omp");
  return (
    <PageFrame title={t("Agents")}>
      <div className="@container flex flex-col gap-8">
        <SectionFrame
          title={t("Coding agents")}
          description={t("The agents Velorin works with. Sign-in stays in each agent's own terminal flow.")}
        >
          <CardGrid hosts={coding} home={home} />
        </SectionFrame>
        {omp && (
          <SectionFrame
            title={t("Advanced")}
            description={t("Optional. Velorin treats OMP like the others once it is installed.")}
          >
            <CardGrid hosts={[omp]} home={home} />
          </SectionFrame>
        )}
      </div>
    </PageFrame>
  );
}
