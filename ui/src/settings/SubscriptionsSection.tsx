// "AI subscriptions": which providers' quotas are watched.
import type { Provider, QuotaSnapshot, Settings } from "../api/records";
import { t, useT } from "../i18n/i18n";
import { installToSeeQuotas, isMissing, planLabel, providerNames, quotaProviders } from "../overview/quotaLabels";
import { useQuota } from "../stores/quotaStore";
import { SectionFrame } from "../widgets/PageFrame";
import { updateSettings } from "../stores/settings";
import { SettingsCard, SwitchRow } from "./SettingsRow";

export function providerHint(provider: Provider, hidden: boolean, snapshot: QuotaSnapshot | null): string {
  if (hidden) return t("Hidden: not checked");
  if (isMissing(snapshot, provider)) return installToSeeQuotas(provider);
  const account = snapshot?.accounts.find((a) => a.provider === provider);
  const parts = account ? [planLabel(account), account.email].filter((part): part is string => !!part) : [];
  return parts.length > 0 ? parts.join(" · ") : t("Waiting for the first reading");
}

// Showing a provider removes it from the hidden list, hiding it appends it;
// the core sorts the list.
export function withProviderShown(hiddenProviders: readonly string[], provider: Provider, shown: boolean): string[] {
  const rest = hiddenProviders.filter((p) => p !== provider);
  return shown ? rest : [...rest, provider];
}

export function SubscriptionsSection({ settings }: { settings: Settings }) {
  const t = useT();
  const snapshot = useQuota().snapshot;
  return (
    <SectionFrame
      title={t("AI subscriptions")}
      description={t(
        "Found through the Codex and Claude Code CLIs: the account each one is signed in to. A hidden one is not checked and leaves Overview and the sidebar.",
      )}
    >
      <SettingsCard>
        {quotaProviders.map((provider) => {
          const hidden = settings.hiddenProviders.includes(provider);
          return (
            <SwitchRow
              key={provider}
              id={`show-${provider}`}
              title={providerNames[provider]}
              hint={providerHint(provider, hidden, snapshot)}
              checked={!hidden}
              onCheckedChange={(shown) =>
                void updateSettings((s) => ({
                  ...s,
                  hiddenProviders: withProviderShown(s.hiddenProviders, provider, shown),
                }))
              }
            />
          );
        })}
      </SettingsCard>
    </SectionFrame>
  );
}
