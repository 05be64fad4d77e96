// The notices of one terminal connection, for one agent (its display name).
import { t } from "../i18n/i18n";

export type SendKind = "input" | "resize";

export interface TerminalMessages {
  start(error: string): string;
  stop(error: string): string;
  send(kind: SendKind, error: string): string;
  output(error: string): string;
  runtime(message: string): string;
  closed: string;
  pending: string;
}

export function terminalMessages(agent: string): TerminalMessages {
  return {
    start: (error) =>
      `${t("Could not start {{agent}}: {{error}}", { agent, error })}\n\n${t(
        "Check that {{agent}} opens in a normal terminal and that the project folder exists, then retry.",
        { agent },
      )}`,
    stop: (error) =>
      `${t("Could not end the {{agent}} process tree: {{error}}", { agent, error })}\n${t(
        "The process may still be running. Retry ending it before resuming.",
      )}`,
    send: (kind, error) =>
      kind === "resize"
        ? t("Could not send the terminal size to {{agent}}: {{error}}", { agent, error })
        : t("Could not send terminal input to {{agent}}: {{error}}", { agent, error }),
    output: (error) => t("Could not read {{agent}}'s terminal output: {{error}}", { agent, error }),
    runtime: (message) => message,
    closed: t("{{agent}} exited. Resume is available only when this session has a saved transcript.", { agent }),
    pending: `\n\n${t(
      "Queued input was not confirmed delivered and will not be replayed. Check the resumed session before entering it again.",
    )}`,
  };
}
