import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostRecord, ToolResult, ToolStatus } from "../api/records";
import { setLanguage } from "../i18n/i18n";
import { TooltipProvider } from "../shell/TooltipLabel";
import { appStore } from "../stores/app";
import { navStore } from "../stores/nav";
import { host, snapshot, tool } from "../test-support/records";
import { AgentCard } from "./AgentCard";
import { AgentsPage } from "./AgentsPage";
import { InstallDialog } from "./InstallDialog";
import { SignInStatus } from "./SignInStatus";
import { ToolFacts } from "./ToolFacts";
import { toolBadge } from "./ToolStatusBadge";
import { UpdateDialog } from "./UpdateDialog";

const api = vi.hoisted(() => ({ installTool: vi.fn(), updateTool: vi.fn(), quotaRefresh: vi.fn(), reveal: vi.fn() }));
vi.mock("../api/api", () => ({ api }));
vi.mock("sonner", () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
const initialApp = appStore.get();
beforeEach(() => {
  vi.clearAllMocks();
  api.quotaRefresh.mockResolvedValue({});
  appStore.set(initialApp);
  container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});
const render = (node: React.ReactNode) => act(() => root.render(<TooltipProvider>{node}</TooltipProvider>));
// Dialogs draw into a portal on the body.
const text = () => document.body.textContent ?? "";
const buttonNamed = (name: string) =>
  [...document.body.querySelectorAll("button")].find((button) => button.textContent?.trim() === name);
const press = (name: string) =>
  act(async () => {
    const button = buttonNamed(name);
    if (!button) throw new Error(`no button "${name}" in: ${text()}`);
    button.click();
  });

describe("toolBadge", () => {
  const checked = "2026-05-10T12:00:00Z";
  it.each<[string, Partial<ToolStatus>, boolean, string]>([
    ["a running update beats everything", { executable: null, updateAvailable: true, error: "x" }, true, "Updating"],
    ["no executable", { executable: null, updateAvailable: true, error: "x", checkedAt: checked }, false, "Not installed"],
    ["updateAvailable beats a check error", { updateAvailable: true, error: "registry down" }, false, "Update"],
    ["a check error", { error: "registry down", checkedAt: checked }, false, "Check failed"],
    ["never checked", { checkedAt: null }, false, "Not checked"],
    ["up to date", { checkedAt: checked }, false, "Up to date"],
  ])("%s", (_, change, updating, expected) => {
    expect(toolBadge(tool(change), updating).text).toBe(expected);
  });
});

describe("AgentCard", () => {
  it.each([
    ["can update: the Update button takes the badge's place", true, ["Update"], null],
    ["cannot update: the Update badge and no button", false, [], "Update"],
  ])("%s", (_, canUpdate, buttons, badge) => {
    const record = host("claude", { tool: tool({ updateAvailable: true, canUpdate, latest: "2.0.0" }) });
    render(<AgentCard host={record} home="/home/me" />);
    const card = container.querySelector("[data-agent=claude]")!;
    expect([...card.querySelectorAll("button")].map((b) => b.textContent)).toEqual(buttons);
    expect(card.querySelector("[data-badge]")?.textContent ?? null).toBe(badge);
  });
});

describe("AgentsPage", () => {
  it("shows OMP under Advanced only when the Snapshot has an omp host", () => {
    appStore.set({ snapshot: snapshot({ hosts: [host("codex"), host("claude")] }) });
    render(<AgentsPage />);
    const cards = () => [...container.querySelectorAll("[data-agent]")].map((card) => card.getAttribute("data-agent"));
    expect(cards()).toEqual(["claude", "codex"]);
    expect(container.textContent).not.toContain("Advanced");

    act(() => appStore.set({ snapshot: snapshot({ hosts: [host("claude"), host("codex"), host("omp")] }) }));
    expect(cards()).toEqual(["claude", "codex", "omp"]);
    expect(container.querySelectorAll("section")[1].textContent).toContain("Advanced");
  });
});

describe("ToolFacts and SignInStatus", () => {
  it("writes the executable from the home folder and keeps the error's line breaks", () => {
    const status = tool({ executable: "/home/me/.local/bin/claude", error: "first\nsecond", latest: null, checkedAt: null });
    render(<ToolFacts host="claude" tool={status} home="/home/me" />);
    const facts = [...container.querySelectorAll("dt")].map((dt) => [dt.textContent, dt.nextElementSibling!.textContent]);
    expect(facts.map(([label]) => label)).toEqual([
      "Version",
      "Latest",
      "Install method",
      "Executable",
      "Sign-in",
      "Checked",
      "Check error",
    ]);
    expect(facts[1][1]).toBe("not checked");
    expect(facts[3][1]).toBe("~/.local/bin/claude");
    expect(facts[5][1]).toBe("never");
    const error = container.querySelectorAll("dd")[6].firstElementChild as HTMLElement;
    expect(error.textContent).toBe("first\nsecond");
    expect(error.className).toContain("whitespace-pre-wrap");
  });

  it.each([
    ["API key", "Clave de API"],
    ["ana@example.com", "ana@example.com"],
  ])("shows the account %j as %j", (account, shown) => {
    act(() => setLanguage("es"));
    try {
      render(<SignInStatus host="codex" signIn={{ state: "signedIn", account }} />);
      expect(container.textContent).toBe(`Sesión iniciada${shown}`);
    } finally {
      act(() => setLanguage("en"));
    }
  });
});

describe("the tool dialogs' started flag", () => {
  const missing: HostRecord = host("codex", {
    installed: false,
    version: null,
    tool: tool({ executable: null, version: null, installCommand: "curl -fsSL https://example.test/install.sh | sh" }),
  });
  const installed: ToolResult = {
    host: "codex",
    ok: true,
    message: "Codex 0.47.0 is installed.",
    logPath: "/home/me/.config/velorin/logs/install-codex.log",
    tool: tool({ version: "0.47.0" }),
  };

  function Harness({ open, record }: { open: boolean; record: HostRecord }) {
    return <InstallDialog host={record} open={open} onOpenChange={() => {}} />;
  }

  it("shows the command again when the install dialog reopens after a finished run", async () => {
    appStore.set({ snapshot: snapshot({ hosts: [missing] }) });
    let reply!: (result: ToolResult) => void;
    api.installTool.mockReturnValue(new Promise((resolve) => (reply = resolve)));
    render(<Harness open record={missing} />);
    expect(document.body.querySelector("[data-install-command]")!.textContent).toBe(missing.tool.installCommand);

    await press("Install");
    expect(text()).toContain("Installing · safe to close");
    expect(text()).toContain("Waiting for the installer…");
    await act(async () => reply(installed));
    expect(text()).toContain("Installed");
    expect(text()).toContain(installed.message);
    expect(text()).toContain("Next, sign in:");

    // The log opens in the file viewer.
    await press("Open log");
    expect(navStore.get().previewPath).toBe(installed.logPath);

    render(<Harness open={false} record={missing} />);
    render(<Harness open record={missing} />);
    expect(document.body.querySelector("[data-install-command]")).not.toBeNull();
    expect(buttonNamed("Install")).toBeDefined();
    expect(text()).not.toContain(installed.message);
  });

  it("shows a running install again when the dialog reopens while it runs", async () => {
    appStore.set({ installs: { codex: { running: true, lines: ["downloading"] } } });
    render(<Harness open={false} record={missing} />);
    render(<Harness open record={missing} />);
    expect(document.body.querySelector("[data-install-log]")!.textContent).toBe("downloading");
    expect(buttonNamed("Close")).toBeDefined();
  });

  it("shows the version line again when the update dialog reopens after a refused update", async () => {
    const outdated = host("claude", { tool: tool({ version: "1.0.0", latest: "2.0.0", updateAvailable: true, canUpdate: true }) });
    api.updateTool.mockRejectedValue("Velorin cannot find npm, which it needs to update Claude Code.");
    const show = (open: boolean) => render(<UpdateDialog host={outdated} open={open} onOpenChange={() => {}} />);
    show(true);
    expect(text()).toContain("1.0.0");
    await press("Update");
    expect(text()).toContain("Could not run the update");
    expect(text()).toContain("Velorin cannot find npm");
    show(false);
    show(true);
    expect(text()).not.toContain("Could not run the update");
    expect(buttonNamed("Update")).toBeDefined();
  });
});
