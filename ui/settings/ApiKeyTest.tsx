import { useEffect, useRef, useState } from "react";
import { runKeyTest } from "../ai/aiClient";
import type { Settings } from "../lib/stores";

type TestState =
  | { status: "idle" }
  | { status: "testing" }
  | { status: "ok"; result: string }
  | { status: "error"; result: string };

/**
 * One tiny request with the credentials as they stand in the form, so a typo shows
 * up here rather than mid-race in the chat.
 */
export function ApiKeyTest({ settings }: { settings: Settings }) {
  const [state, setState] = useState<TestState>({ status: "idle" });
  const running = useRef<AbortController | null>(null);

  useEffect(() => () => running.current?.abort(), []);

  const test = async () => {
    if (running.current) return;
    const controller = new AbortController();
    running.current = controller;
    setState({ status: "testing" });
    const outcome = await runKeyTest(settings, controller.signal);
    running.current = null;
    if (controller.signal.aborted) return;
    if (outcome.ok) {
      const reply = outcome.reply.trim();
      setState({ status: "ok", result: reply === "" ? "Empty reply (unexpected)." : reply });
    } else {
      setState({ status: "error", result: outcome.message });
    }
  };

  const testing = state.status === "testing";
  return (
    <div className="settings-key-test">
      <div className="settings-row">
        <button
          type="button"
          className="button-ghost"
          disabled={testing}
          onClick={() => void test()}
        >
          {testing ? "Testing…" : "Test API key"}
        </button>
        <span className="settings-hint muted">1-token Haiku ping (~$0.0001).</span>
      </div>
      {state.status === "ok" && (
        <p className="tone-green settings-result" role="status">
          ✓ key works · reply <code>{state.result}</code>
        </p>
      )}
      {state.status === "error" && (
        <p className="tone-red settings-result" role="alert">
          ⚠ {state.result}
        </p>
      )}
    </div>
  );
}
