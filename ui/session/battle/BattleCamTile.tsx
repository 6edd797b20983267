/**
 * A battle-cam slot on the dashboard: what the observer would show there. The video
 * itself lies over the tile in MultiViewer's window once the autoswitch opened it.
 */
import { useLiveState } from "../../lib/live/LiveStateProvider";
import { carCode, teamColor } from "../widgets/timing/timing";
import type { BattleRole } from "./autoswitch";
import { useBattleHidden, useBattlePick } from "./BattleObserverProvider";
import { HOLD_REASON_TEXT } from "./observer";
import "./battle.css";

export function BattleCamTile({ role }: { role: BattleRole }) {
  const { enabled, pick, holdReason } = useBattlePick();
  const { drivers } = useLiveState();
  const hidden = useBattleHidden();
  const hold = holdReason === null ? null : HOLD_REASON_TEXT[holdReason];
  const state = !enabled ? "OFF" : hidden ? "HIDDEN" : pick === null ? "WAITING" : "WOULD-BE PICK";

  let body;
  if (enabled && hidden) {
    body = (
      <p className="battle-text">
        Hidden in delayed mode: the closest fight right now may be laps ahead of you. Switch to LIVE
        to follow it.
      </p>
    );
  } else if (!enabled) {
    body = (
      <p className="battle-text">
        Battle-cam observer is off. Turn on in <em>Settings → Battle cam</em> to surface the
        would-be pick here.
      </p>
    );
  } else if (pick === null) {
    body = <p className="battle-text">{hold ?? "No pair scored yet."}</p>;
  } else {
    const lead = { car: pick.leadDriver, position: pick.leadPosition };
    const chase = { car: pick.chaseDriver, position: pick.leadPosition + 1 };
    const [own, other] = role === "lead" ? [lead, chase] : [chase, lead];
    body = (
      <>
        <p className="battle-car" style={{ color: teamColor(drivers[own.car]) }}>
          P{own.position} {carCode(drivers, own.car)}
        </p>
        <p className="battle-other">
          vs P{other.position} {carCode(drivers, other.car)}
        </p>
        <p className="battle-reason">{pick.reason}</p>
        {pick.involvesFavorite && <p className="battle-favorite">★ favorite</p>}
        {hold !== null && <p className="battle-hold">{hold}</p>}
      </>
    );
  }

  return (
    <div className="battle-tile" data-battle-state={state}>
      <div className="battle-captions">
        <span className="tile-video-caption">Battle cam · {role}</span>
        <span className="battle-state">{state}</span>
      </div>
      <div className="battle-body">{body}</div>
    </div>
  );
}
