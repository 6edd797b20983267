import { AppFrame } from "../common/AppFrame";
import { LiveStateProvider } from "../lib/live/LiveStateProvider";
import { LiveSummary } from "./LiveSummary";

export function SessionPage() {
  return (
    <AppFrame page="session">
      <LiveStateProvider>
        <LiveSummary />
      </LiveStateProvider>
    </AppFrame>
  );
}
