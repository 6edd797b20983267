import { useEffect } from "react";
import { isDesktopHost } from "../bridge";
import { appendDiagnostic } from "../diagnostics";
import { launchMv, type MvStatus } from "../multiviewer";

// Once per page load, however often the frame is mounted.
let launch: Promise<MvStatus> | null = null;
let recorded = false;

function record(result: MvStatus): void {
  switch (result.kind) {
    case "already-running":
      return;
    case "started":
      appendDiagnostic("general", `MV auto-launched from ${result.path}`);
      return;
    case "not-installed":
      appendDiagnostic(
        "general",
        "MV is not installed in any known location. Settings → MultiViewer → Download.",
      );
      return;
    case "spawn-failed":
      appendDiagnostic("general", `MV launch failed (${result.path}): ${result.error}`);
      return;
  }
}

/** Asks the desktop host to start MultiViewer unless it runs. Draws nothing. */
export function MvAutoLauncher() {
  useEffect(() => {
    if (!isDesktopHost()) return;
    let active = true;
    launch ??= launchMv();
    launch.then(
      (result) => {
        if (!active || recorded) return;
        recorded = true;
        record(result);
      },
      (error: unknown) => {
        if (!active || recorded) return;
        recorded = true;
        const message = error instanceof Error ? error.message : String(error);
        appendDiagnostic("general", `MV auto-launch threw: ${message}`);
      },
    );
    return () => {
      active = false;
    };
  }, []);
  return null;
}
