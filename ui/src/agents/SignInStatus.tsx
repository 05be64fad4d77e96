import type { Host, SignIn } from "../api/records";
import { useT } from "../i18n/i18n";
import { StatusBadge } from "../widgets/status";

function Command({ children }: { children: string }) {
  return <code className="font-mono select-text">{children}</code>;
}

// How to sign in, in the agent's own terminal flow. Each piece is its own
// text, so the commands stay as they are in every language.
export function SignInHint({ host }: { host: Host }) {
  const t = useT();
  if (host === "claude") {
    return (
      <span>
        {t("Run")} <Command>claude</Command> {t("in a terminal and follow its sign-in.")}
      </span>
    );
  }
  if (host === "codex") {
    return (
      <span>
        {t("Run")} <Command>codex login</Command> {t("in a terminal.")}
      </span>
    );
  }
  return (
    <span>
      {t("Run")} <Command>omp login</Command> {t("in a terminal, or")} <Command>/login</Command> {t("inside")}{" "}
      <Command>omp</Command>.
    </span>
  );
}

// The core reports an API-key sign-in with the account "API key"; every
// other account (an e-mail address, a plan) is shown as it is.
export function accountText(account: string, t: (key: string) => string): string {
  return account === "API key" ? t("API key") : account;
}

export function SignInStatus({ host, signIn }: { host: Host; signIn: SignIn }) {
  const t = useT();
  if (signIn.state === "signedIn") {
    return (
      <span className="inline-flex flex-wrap items-center gap-2">
        <StatusBadge tone="ok" text={t("Signed in")} />
        {signIn.account !== null && (
          <span className="text-muted-foreground select-text">{accountText(signIn.account, t)}</span>
        )}
      </span>
    );
  }
  if (signIn.state === "signedOut") {
    return (
      <span className="flex flex-col items-start gap-1">
        <StatusBadge tone="warn" text={t("Signed out")} />
        <span className="text-xs text-muted-foreground">
          <SignInHint host={host} />
        </span>
      </span>
    );
  }
  return (
    <span className="flex flex-col items-start gap-1">
      <StatusBadge tone="neutral" text={t("Unknown")} />
      <span className="text-xs text-muted-foreground">
        {t("Velorin cannot tell.")} <SignInHint host={host} />
      </span>
    </span>
  );
}
