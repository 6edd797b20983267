import { AppFrame } from "../common/AppFrame";
import { BrowserWarning } from "./BrowserWarning";
import { NowPlayingCard } from "./NowPlayingCard";
import { OnboardingOverlay } from "./OnboardingOverlay";
import { RaceWeekendCard } from "./RaceWeekendCard";
import { StarterTemplates } from "./StarterTemplates";
import { StoredDataNotice } from "./StoredDataNotice";
import { UserTemplates } from "./UserTemplates";
import "./home.css";

export function HomePage() {
  return (
    <AppFrame page="home">
      <BrowserWarning />
      <OnboardingOverlay />
      <div className="home">
        <StoredDataNotice />
        <div className="home-intro">
          <h1 className="page-title">Race Day, dialed in.</h1>
          <p className="muted">
            Vantor mirrors whatever’s loaded in MultiViewer and decorates it with sync, spoiler
            protection, and slot-based templates.
          </p>
        </div>
        <div className="home-cards">
          <NowPlayingCard />
          <RaceWeekendCard />
        </div>
        <UserTemplates />
        <StarterTemplates />
      </div>
    </AppFrame>
  );
}
