// The setup wizard's step contents.
import { Bot, Gauge, SquareTerminal, type LucideIcon } from "lucide-react";
import { type ReactNode, useState } from "react";
import { InstallButton, InstallDialog } from "../agents/InstallDialog";
import { accountText, SignInStatus } from "../agents/SignInStatus";
import type { Host, HostRecord, Provider, Settings, Snapshot } from "../api/records";
import logo from "../assets/logo.png";
import { useT } from "../i18n/i18n";
import { installToSeeQuotas, providerNames } from "../overview/quotaLabels";
import { arrowStep } from "../widgets/arrowKeys";
import { cn } from "../widgets/cn";
import { ErrorCallout } from "../widgets/ErrorCallout";
import { HostMark } from "../widgets/marks";
import { SegmentedControl } from "../widgets/SegmentedControl";
import { Spinner } from "../widgets/Spinner";
import { updateSettings } from "../stores/settings";
import { FolderField } from "./FolderField";
import { Switch } from "../widgets/Switch";
import type { FolderChoice, WizardMode } from "./wizard";

function StepHeading({ title, text }: { title: string; text: string }) {
  return (
    <div className="flex flex-col gap-1">
      <h2 className="text-xl font-semibold tracking-tight">{title}</h2>
      <p className="text-sm text-muted-foreground">{text}</p>
    </div>
  );
}

function Feature({ icon: Icon, title, text }: { icon: LucideIcon; title: string; text: string }) {
  return (
    <div className="flex gap-3">
      <Icon className="mt-0.5 size-5 shrink-0 text-muted-foreground" />
      <div>
        <div className="text-sm font-medium">{title}</div>
        <div className="text-sm text-muted-foreground">{text}</div>
      </div>
    </div>
  );
}

export function WelcomeStep() {
  const t = useT();
  return (
    <div className="flex flex-col gap-6">
      <img src={logo} alt="" className="size-12" draggable={false} />
      <StepHeading title={t("Welcome to Velorin")} text={t("Your AI coding agents, in one place.")} />
      <div className="flex flex-col gap-4">
        <Feature
          icon={Gauge}
          title={t("Quotas")}
          text={t("See how much of your Claude and ChatGPT subscriptions is left, and when each limit runs out.")}
        />
        <Feature
          icon={SquareTerminal}
          title={t("Sessions")}
          text={t("Start Claude Code, Codex or OMP in any folder and pick the session up again later.")}
        />
        <Feature
          icon={Bot}
          title={t("Agents")}
          text={t("See which agents are installed, install the missing ones and keep them up to date.")}
        />
      </div>
      <p className="text-sm text-muted-foreground">
        {t("Setting up takes about a minute. Skip it any time and reopen it from Settings.")}
      </p>
    </div>
  );
}

function RadioCard({
  selected,
  onSelect,
  children,
}: {
  selected: boolean;
  onSelect: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={selected}
      tabIndex={selected ? 0 : -1}
      onClick={onSelect}
      className={cn(
        "flex flex-col gap-1.5 rounded-lg border p-4 text-left",
        selected ? "border-foreground/40 bg-accent/50 ring-1 ring-foreground/20" : "hover:bg-accent/30",
      )}
    >
      {children}
    </button>
  );
}

// The choices in the order their cards stand.
const MODES: readonly WizardMode[] = ["code", "essentials"];

export function SetupStep({
  mode,
  onMode,
  settings,
}: {
  mode: WizardMode;
  onMode: (mode: WizardMode) => void;
  settings: Settings;
}) {
  const t = useT();
  return (
    <div className="flex flex-col gap-6">
      <StepHeading title={t("How do you want to use Velorin?")} text={t("You can change this later in Settings.")} />
      {/* One stop for Tab, the chosen card; the arrows move the choice. */}
      <div
        role="radiogroup"
        aria-label={t("How do you want to use Velorin?")}
        className="flex flex-col gap-3"
        onKeyDown={(event) => {
          const at = MODES.indexOf(mode);
          const to = arrowStep(event.key, at, MODES.length);
          if (to === null) return;
          event.preventDefault();
          if (to !== at) onMode(MODES[to]);
          event.currentTarget.querySelectorAll<HTMLElement>('[role="radio"]')[to]?.focus();
        }}
      >
        <RadioCard selected={mode === "code"} onSelect={() => onMode("code")}>
          <span className="flex items-center gap-2">
            <span className="text-sm font-semibold text-velorin-red">{t("Adopt the Velorin code")}</span>
            <span className="rounded-sm bg-velorin-red/10 px-1.5 py-0.5 text-[11px] font-medium text-velorin-red">
              {t("Recommended")}
            </span>
          </span>
          <span className="text-sm text-muted-foreground">
            {t(
              "Everything in Essentials, plus a harness folder with your instructions and skills, wired into Claude Code, Codex and OMP, and a review of what they load. Turn it off any time: Velorin removes only what it added.",
            )}
          </span>
        </RadioCard>
        <RadioCard selected={mode === "essentials"} onSelect={() => onMode("essentials")}>
          <span className="text-sm font-semibold">{t("Essentials")}</span>
          <span className="text-sm text-muted-foreground">
            {t("Quotas, sessions and agents. Velorin never reads or changes your own agent setup.")}
          </span>
        </RadioCard>
      </div>
      {mode === "code" && !settings.velorinCode && (
        <p className="text-sm text-muted-foreground">{t("Next, you choose where Velorin creates the harness folder.")}</p>
      )}
      {mode === "code" && settings.velorinCode && (
        <p className="text-sm text-muted-foreground">
          {t("The Velorin code is on, with the folder")}{" "}
          <span className="font-mono text-foreground select-text">{settings.harnessPath}</span>
        </p>
      )}
      {mode === "essentials" && settings.velorinCode && (
        <p className="text-sm text-warn">
          {t("When you finish, Velorin takes its blocks and links out of your agents. The folder stays.")}
        </p>
      )}
    </div>
  );
}

const folderContents: ReadonlyArray<[string, string]> = [
  ["instructions/", "your global instructions, loaded by every agent"],
  ["skills/", "your skills, linked into every agent"],
  ["codex/", "Codex subagents and settings"],
  ["using-velorin", "a skill that tells your agents how this folder works"],
  ["migrate-to-velorin", "a skill that helps you move an older setup in"],
];

export function FolderStep({
  reusable,
  storedPath,
  choice,
  onChoice,
  folderText,
  onFolderText,
  onError,
}: {
  reusable: boolean;
  storedPath: string;
  choice: FolderChoice;
  onChoice: (choice: FolderChoice) => void;
  folderText: string;
  onFolderText: (text: string) => void;
  onError: (error: string) => void;
}) {
  const t = useT();
  return (
    <div className="flex flex-col gap-6">
      <StepHeading
        title={t("Where should the harness live?")}
        text={t(
          "Velorin creates a new folder here and wires it into Claude Code, Codex and OMP. It never uses a folder that already holds files.",
        )}
      />
      {reusable && (
        <SegmentedControl
          ariaLabel={t("Which folder")}
          value={choice}
          onChange={onChoice}
          options={[
            { value: "reuse", label: t("Use the folder from before") },
            { value: "new", label: t("Create a new folder") },
          ]}
        />
      )}
      {choice === "reuse" ? (
        <p className="font-mono text-sm break-all select-text">{storedPath}</p>
      ) : (
        <FolderField id="setup-folder" value={folderText} onChange={onFolderText} onError={onError} />
      )}
      <div className="flex flex-col gap-2">
        <h3 className="text-sm font-medium">{t("What goes in it")}</h3>
        <ul className="flex flex-col gap-1 text-sm">
          {folderContents.map(([name, text]) => (
            <li key={name}>
              <span className="font-mono">{name}</span> <span className="text-muted-foreground">{t(text)}</span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}

function Looking() {
  const t = useT();
  return (
    <div className="flex items-center gap-2 text-sm text-muted-foreground">
      <Spinner />
      {t("Looking for your agents…")}
    </div>
  );
}

// OMP is listed only once it is installed, after the others.
export function wizardAgents(snapshot: Snapshot): HostRecord[] {
  const others = snapshot.hosts.filter((host) => host.host !== "omp");
  const omp = snapshot.hosts.filter((host) => host.host === "omp" && host.tool.executable !== null);
  return [...others, ...omp];
}

function AgentRow({ host }: { host: HostRecord }) {
  const t = useT();
  const [open, setOpen] = useState(false);
  const installed = host.tool.executable !== null;
  return (
    // A missing tool's row holds one line beside the taller mark and button:
    // centred, so its name sits in the middle of the row.
    <div
      data-agent={host.host}
      className={cn("flex gap-3 rounded-lg border p-3", installed ? "items-start" : "items-center")}
    >
      <HostMark host={host.host} size="md" />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <div className="flex items-baseline gap-2">
          <span className="text-sm font-medium">{host.label}</span>
          {installed && (
            <span className="font-mono text-xs text-muted-foreground select-text">
              {host.tool.version ?? t("Installed")}
            </span>
          )}
        </div>
        {installed && (
          <div className="text-sm">
            <SignInStatus host={host.host} signIn={host.tool.signIn} />
          </div>
        )}
      </div>
      {!installed && <InstallButton host={host} onOpen={() => setOpen(true)} />}
      <InstallDialog host={host} open={open} onOpenChange={setOpen} />
    </div>
  );
}

export function AgentsStep({ snapshot }: { snapshot: Snapshot | null }) {
  const t = useT();
  return (
    <div className="flex flex-col gap-6">
      <StepHeading
        title={t("Your agents")}
        text={t(
          "Velorin works with these. Install the ones you want, with the maker's official installer, after you confirm. Signing in stays in each agent's own terminal flow.",
        )}
      />
      {snapshot === null ? (
        <Looking />
      ) : (
        <div className="flex flex-col gap-2">
          {wizardAgents(snapshot).map((host) => (
            <AgentRow key={host.host} host={host} />
          ))}
        </div>
      )}
    </div>
  );
}

const signOutCommands: Record<Provider, string> = { codex: "codex login", claude: "claude" };

// What is known of a subscription's agent before any quota reading.
export function subscriptionStatus(provider: Provider, host: HostRecord, t: (key: string, values?: Record<string, string>) => string): string {
  const { tool } = host;
  if (tool.executable === null) return installToSeeQuotas(provider);
  if (tool.signIn.state === "signedIn") {
    return tool.signIn.account !== null
      ? t("Signed in as {{account}}", { account: accountText(tool.signIn.account, t) })
      : t("Signed in");
  }
  if (tool.signIn.state === "signedOut") {
    return t("Signed out: run {{command}} in a terminal", { command: signOutCommands[provider] });
  }
  return t("Waiting for the first reading");
}

const subscriptionHosts: readonly Provider[] = ["claude", "codex"];

export function SubscriptionsStep({ snapshot, settings }: { snapshot: Snapshot | null; settings: Settings }) {
  const t = useT();
  const toggle = (provider: Provider, watch: boolean) =>
    void updateSettings((held) => ({
      ...held,
      hiddenProviders: watch
        ? held.hiddenProviders.filter((hidden) => hidden !== provider)
        : [...held.hiddenProviders.filter((hidden) => hidden !== provider), provider],
    }));
  return (
    <div className="flex flex-col gap-6">
      <StepHeading
        title={t("Subscriptions to watch")}
        text={t("Velorin reads the limits of each one through its agent. One you turn off is never checked.")}
      />
      {snapshot === null ? (
        <Looking />
      ) : (
        <div className="flex flex-col gap-2">
          {subscriptionHosts.flatMap((provider) => {
            const host = snapshot.hosts.find((record) => record.host === (provider as Host));
            if (!host) return [];
            const watching = !settings.hiddenProviders.includes(provider);
            return [
              <div key={provider} data-provider={provider} className="flex items-center gap-3 rounded-lg border p-3">
                <HostMark host={provider} size="md" />
                <div className="flex min-w-0 flex-1 flex-col">
                  <span className="text-sm font-medium">{providerNames[provider]}</span>
                  <span className="text-xs text-muted-foreground select-text">{subscriptionStatus(provider, host, t)}</span>
                </div>
                <span className="text-xs text-muted-foreground">{watching ? t("Watching") : t("Not watching")}</span>
                <Switch
                  checked={watching}
                  onCheckedChange={(on) => toggle(provider, on)}
                  ariaLabel={t("Watch the {{name}} subscription", { name: providerNames[provider] })}
                />
              </div>,
            ];
          })}
        </div>
      )}
    </div>
  );
}

function SummaryRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="grid grid-cols-[8rem_minmax(0,1fr)] gap-3 py-1.5 text-sm">
      <dt className="text-muted-foreground">{label}</dt>
      <dd className="min-w-0 break-words">{children}</dd>
    </div>
  );
}

export function ReadyStep({
  mode,
  choice,
  folderText,
  settings,
  snapshot,
  error,
}: {
  mode: WizardMode;
  choice: FolderChoice;
  folderText: string;
  settings: Settings;
  snapshot: Snapshot | null;
  error: string | null;
}) {
  const t = useT();
  const installed = snapshot?.hosts.filter((host) => host.tool.executable !== null).length ?? 0;
  const watched = subscriptionHosts
    .filter((provider) => !settings.hiddenProviders.includes(provider))
    .map((provider) => providerNames[provider]);
  const folder = settings.velorinCode || choice === "reuse" ? settings.harnessPath : folderText.trim();
  return (
    <div className="flex flex-col gap-6">
      <StepHeading
        title={t("You're all set")}
        text={t("This is how Velorin will start. Everything can be changed in Settings.")}
      />
      <dl className="flex flex-col divide-y rounded-lg border px-4 py-1">
        <SummaryRow label={t("Use")}>{mode === "code" ? t("Adopt the Velorin code") : t("Essentials")}</SummaryRow>
        {mode === "code" && (
          <SummaryRow label={t("Harness folder")}>
            <span className="font-mono select-text">{folder}</span>
          </SummaryRow>
        )}
        <SummaryRow label={t("Agents")}>
          {installed === 1 ? t("1 agent installed") : t("{{count}} agents installed", { count: installed })}
        </SummaryRow>
        <SummaryRow label={t("Subscriptions")}>{watched.length > 0 ? watched.join(", ") : t("None")}</SummaryRow>
      </dl>
      {mode === "code" && !settings.velorinCode && (
        <p className="text-sm text-muted-foreground">
          {t("Velorin will create the folder and wire it into your agents now.")}
        </p>
      )}
      {error !== null && <ErrorCallout title={t("Could not finish the setup")} message={error} />}
    </div>
  );
}
