// Every GraphQL operation text the application sends to MultiViewer, kept in
// one place and character for character as MultiViewer is known to accept
// them. The MultiViewer simulator's tests validate each of these against its
// schema, so a change here is checked against the same contract.
// This module has no imports and no runtime dependencies on purpose.

/** Live-timing topics and the playback clock, polled by the live state provider. */
export const SNAPSHOT_QUERY = `query Snapshot {
  liveTimingState {
    SessionInfo
    SessionStatus
    DriverList
    TimingData
    TimingAppData
    RaceControlMessages
    WeatherData
    LapCount
    TrackStatus
    CarData
    LapSeries
  }
  f1LiveTimingClock {
    trackTime
    systemTime
    liveTimingStartTime
    paused
  }
}`;

/**
 * The same snapshot under the current field name, for MultiViewer releases that
 * dropped the older `liveTimingState`.
 */
export const SNAPSHOT_CURRENT_QUERY = SNAPSHOT_QUERY.replace(
  "  liveTimingState {",
  "  f1LiveTimingState {",
);

/**
 * The session clock of practice and qualifying, asked for beside the snapshot only
 * in those sessions, so the snapshot itself stays as every MultiViewer knows it.
 */
export const SESSION_CLOCK_QUERY = `query SessionClock {
  liveTimingState {
    ExtrapolatedClock
  }
}`;

/** The session clock under the current field name. */
export const SESSION_CLOCK_CURRENT_QUERY = SESSION_CLOCK_QUERY.replace(
  "  liveTimingState {",
  "  f1LiveTimingState {",
);

/**
 * Where the cars are on the ground, asked for only while a track map is on screen:
 * several samples a second of every car, too much to carry on every snapshot.
 */
export const TRACK_POSITION_QUERY = `query TrackPosition {
  liveTimingState {
    Position
  }
}`;

/** The car positions under the current field name. */
export const TRACK_POSITION_CURRENT_QUERY = TRACK_POSITION_QUERY.replace(
  "  liveTimingState {",
  "  f1LiveTimingState {",
);

/**
 * Only the topics that say which session plays, for the home page's card: a tenth of
 * the full snapshot, which grows with every lap.
 */
export const SESSION_QUERY = `query Session {
  liveTimingState {
    SessionInfo
    SessionStatus
    DriverList
    WeatherData
    LapCount
    TrackStatus
    LapSeries
  }
}`;

/** The same under the current field name. */
export const SESSION_CURRENT_QUERY = SESSION_QUERY.replace(
  "  liveTimingState {",
  "  f1LiveTimingState {",
);

/** Health probe: any success answer means MultiViewer is reachable. */
export const PING_QUERY = `{ __typename }`;

/** MultiViewer's version and the system it runs on. */
export const FACTS_QUERY = `{ version systemInfo { platform arch } }`;

/** Open players with their stream, car and window rectangle. */
export const PLAYERS_QUERY = `query Players {
  players {
    id
    type
    streamData { channelId contentId title }
    driverData { driverNumber }
    bounds { x y width height }
  }
}`;

/** Opens a player window; variables: `input` (PlayerCreateInput). Answers the new id. */
export const CREATE_PLAYER_MUTATION = `mutation CreatePlayer($input: PlayerCreateInput!) {
  playerCreate(input: $input)
}`;

/** Closes a player window; variables: `id`. */
export const DELETE_PLAYER_MUTATION = `mutation DeletePlayer($id: ID!) {
  playerDelete(id: $id)
}`;

/** Moves and resizes a player window; variables: `id`, `bounds`. */
export const SET_BOUNDS_MUTATION = `mutation SetBounds($id: ID!, $bounds: RectangleInput!) {
  playerSetBounds(id: $id, bounds: $bounds) { x y width height }
}`;

/** Puts a player window above other windows or back among them; variables: `id`, `alwaysOnTop`. */
export const SET_ALWAYS_ON_TOP_MUTATION = `mutation SetAlwaysOnTop($id: ID!, $alwaysOnTop: Boolean!) {
  playerSetAlwaysOnTop(id: $id, alwaysOnTop: $alwaysOnTop)
}`;

/** Playback state of every player, for the synchronisation loop. */
export const SYNC_STATE_QUERY = `query SyncState {
  players { id state { paused muted volume interpolatedCurrentTime } }
}`;

/** Brings one player back in step with the others; variables: `id`. */
export const SYNC_MUTATION = `mutation Sync($id: ID!) { playerSync(id: $id) }`;

/** Stream title, car and audio of every player, for audio routing. */
export const AUDIO_PLAYERS_QUERY = `query AudioPlayers {
  players {
    id
    streamData { title }
    driverData { driverNumber }
    state { muted volume }
  }
}`;

/** Mutes or unmutes a player; variables: `id`, `muted`. */
export const SET_MUTED_MUTATION = `mutation SetMuted($id: ID!, $muted: Boolean!) {
  playerSetMuted(id: $id, muted: $muted)
}`;

/** Sets a player's volume; variables: `id`, `volume`. */
export const SET_VOLUME_MUTATION = `mutation SetVolume($id: ID!, $volume: Float!) {
  playerSetVolume(id: $id, volume: $volume)
}`;
