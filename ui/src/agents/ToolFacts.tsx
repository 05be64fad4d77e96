import type { ReactNode } from "react";
import type { Host, ToolStatus } from "../api/records";
import { formatDateTime, homeRelativePath } from "../i18n/format";
import { useT } from "../i18n/i18n";
import { cn } from "../widgets/cn";
import { installMethodLabels } from "./labels";
import { SignInStatus } from "./SignInStatus";

function Fact({ label, mono = false, children }: { label: string; mono?: boolean; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[7.5rem_minmax(0,1fr)] items-baseline gap-3 py-1">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className={cn("min-w-0 break-words", mono && "font-mono")}>{children}</dd>
    </div>
  );
}

const Muted = ({ children }: { children: string }) => <span className="text-muted-foreground">{children}</span>;

// A tool's facts in a fixed order; a missing value reads in the muted colour.
export function ToolFacts({ host, tool, home }: { host: Host; tool: ToolStatus; home: string }) {
  const t = useT();
  const installed = tool.executable !== null;
  return (
    <dl className="flex flex-col text-[13px]" data-facts={host}>
      <Fact label={t("Version")} mono>
        {tool.version !== null ? (
          <span className="select-text">{tool.version}</span>
        ) : (
          <Muted>{installed ? t("unknown") : t("not installed")}</Muted>
        )}
      </Fact>
      <Fact label={t("Latest")} mono>
        {tool.latest !== null ? (
          <span className="select-text">{tool.latest}</span>
        ) : (
          <Muted>{tool.checkedAt !== null ? t("unknown") : t("not checked")}</Muted>
        )}
      </Fact>
      <Fact label={t("Install method")}>{t(installMethodLabels[tool.installMethod])}</Fact>
      {tool.executable !== null && (
        <Fact label={t("Executable")} mono>
          <span className="text-xs select-text">{homeRelativePath(tool.executable, home)}</span>
        </Fact>
      )}
      {installed && (
        <Fact label={t("Sign-in")}>
          <SignInStatus host={host} signIn={tool.signIn} />
        </Fact>
      )}
      <Fact label={t("Checked")}>
        {tool.checkedAt !== null ? formatDateTime(tool.checkedAt) : <Muted>{t("never")}</Muted>}
      </Fact>
      {tool.error !== null && (
        <Fact label={t("Check error")}>
          <span className="text-xs whitespace-pre-wrap text-critical select-text">{tool.error}</span>
        </Fact>
      )}
    </dl>
  );
}
