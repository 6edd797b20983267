import { useEffect, useState } from "react";
import { credentialWarningText } from "../home/StoredDataNotice";
import { openExternal } from "../lib/bridge";
import {
  onSettingsChanged,
  readCredentialWarnings,
  type CredentialWarning,
  type Settings,
} from "../lib/stores";
import { ApiKeyTest } from "./ApiKeyTest";
import { ChoiceField, SecretField, TextField } from "./fields";
import { ANTHROPIC_CONSOLE_KEYS_URL, ANTHROPIC_KEY_PREFIX, lacksKeyPrefix } from "./options";

type Save = <K extends keyof Settings>(key: K, value: Settings[K]) => void;

const KEY_KINDS: ReadonlyArray<{ value: Settings["aiKeyKind"]; label: string }> = [
  { value: "none", label: "None (chat disabled)" },
  { value: "byo", label: "Bring your own Anthropic key" },
  { value: "shared", label: "Shared key via host relay" },
];

/** Credentials the keyring could not take, refreshed whenever the store says so. */
function useCredentialWarnings(): CredentialWarning[] {
  const [warnings, setWarnings] = useState(readCredentialWarnings);
  useEffect(() => onSettingsChanged(() => setWarnings(readCredentialWarnings())), []);
  return warnings;
}

function CredentialWarningLine({
  warnings,
  name,
}: {
  warnings: CredentialWarning[];
  name: CredentialWarning["name"];
}) {
  const warning = warnings.find((w) => w.name === name);
  if (!warning) return null;
  return (
    <p className="tone-amber settings-result" role="alert">
      ⚠ {credentialWarningText(warning)}
    </p>
  );
}

/** The key path VantorChat uses, its credentials, their test, and wiping them. */
export function VantorChatSettings({ settings, save }: { settings: Settings; save: Save }) {
  const [confirming, setConfirming] = useState(false);
  const warnings = useCredentialWarnings();
  const anyCredential =
    settings.aiByoKey !== "" || settings.aiSharedRelayUrl !== "" || settings.aiSharedToken !== "";

  const wipe = () => {
    save("aiByoKey", "");
    save("aiSharedToken", "");
    save("aiSharedRelayUrl", "");
    setConfirming(false);
  };

  return (
    <>
      <ChoiceField
        label="Key kind"
        value={settings.aiKeyKind}
        options={KEY_KINDS}
        onChange={(v) => save("aiKeyKind", v)}
      />

      {settings.aiKeyKind === "byo" && (
        <>
          <SecretField
            label="Anthropic API key"
            hint={
              <>
                Anthropic keys start with <code>{ANTHROPIC_KEY_PREFIX}</code>. Used directly from
                the browser; only your machine sees it.
              </>
            }
            placeholder={`${ANTHROPIC_KEY_PREFIX}…`}
            value={settings.aiByoKey}
            onChange={(v) => save("aiByoKey", v)}
          />
          {lacksKeyPrefix(settings.aiByoKey) && (
            <p className="tone-amber settings-result" role="alert">
              ⚠ Anthropic keys start with {ANTHROPIC_KEY_PREFIX}. Double-check this value — calls
              will fail with 401.
            </p>
          )}
          <CredentialWarningLine warnings={warnings} name="aiByoKey" />
          {settings.aiByoKey !== "" && <ApiKeyTest settings={settings} />}
          <div className="settings-get-key">
            <span className="muted">Don&apos;t have one yet?</span>{" "}
            <button
              type="button"
              className="button-link"
              onClick={() => void openExternal(ANTHROPIC_CONSOLE_KEYS_URL).catch(() => {})}
            >
              Get an API key from the Anthropic console →
            </button>
            <p className="settings-hint muted">
              You&apos;ll need a paid account; VantorChat racks up cents per race weekend on Haiku
              with insights enabled.
            </p>
          </div>
        </>
      )}

      {settings.aiKeyKind === "shared" && (
        <>
          <TextField
            label="Relay base URL"
            hint="The Anthropic-compatible relay you were given (e.g. https://relay.example.com/anthropic)."
            placeholder="https://…"
            value={settings.aiSharedRelayUrl}
            onChange={(v) => save("aiSharedRelayUrl", v)}
          />
          <SecretField
            label="Friend token"
            hint="The bearer token issued for you. Sent on every chat request so the relay can scope your monthly budget."
            placeholder="•••"
            value={settings.aiSharedToken}
            onChange={(v) => save("aiSharedToken", v)}
          />
          <CredentialWarningLine warnings={warnings} name="aiSharedToken" />
          {settings.aiSharedRelayUrl.trim() !== "" && settings.aiSharedToken.trim() !== "" && (
            <ApiKeyTest settings={settings} />
          )}
        </>
      )}

      {anyCredential &&
        (confirming ? (
          <div className="settings-row settings-confirm" role="group" aria-label="Wipe credentials">
            <span>Wipe BYO key + relay URL + friend token?</span>
            <button type="button" className="button-primary" onClick={wipe}>
              Confirm wipe
            </button>
            <button type="button" className="button-ghost" onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        ) : (
          <div className="settings-row">
            <button type="button" className="button-ghost" onClick={() => setConfirming(true)}>
              Clear stored credentials
            </button>
          </div>
        ))}
    </>
  );
}
