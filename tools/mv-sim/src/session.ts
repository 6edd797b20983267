import { applyMessage, cloneState, isObject, type Json, type TopicState } from './merge.js';

/** One live-timing message placed on the replay time line. */
export interface FeedMessage {
  /** Milliseconds from the start of the recording. */
  offsetMs: number;
  /** Plain topic name (compressed topics are already inflated and renamed). */
  topic: string;
  data: Json;
}

/**
 * A replayable session: every live-timing message with its offset, plus the
 * absolute times the playback clock needs.
 */
export interface Session {
  /** Human-readable description of where the data comes from. */
  source: string;
  /** Messages in time order; equal offsets keep their recorded order. */
  messages: FeedMessage[];
  /** Offset of the last thing that happens in the session. */
  durationMs: number;
  /** Wall-clock time (ms since the epoch) of offset 0. */
  epochMs: number;
  /** Wall-clock time (ms since the epoch) at which the session started. */
  startEpochMs: number;
  /**
   * Topics whose messages follow a fixed rule of time instead of being
   * stored (the synthetic session's car data arrives several times a second
   * for two hours). Each function answers the last message at or before the
   * offset, or undefined before the first one; since every such message
   * replaces the whole topic, that message is also the merged state.
   */
  procedural?: Record<string, (offsetMs: number) => Json | undefined>;
}

/** Sorts messages by offset without disturbing the order of equal offsets. */
export function sortMessages(messages: FeedMessage[]): FeedMessage[] {
  return messages
    .map((message, index) => ({ message, index }))
    .sort((a, b) => a.message.offsetMs - b.message.offsetMs || a.index - b.index)
    .map(({ message }) => message);
}

const CHECKPOINT_EVERY = 1000;

interface Checkpoint {
  /** Number of messages merged into the state. */
  count: number;
  state: TopicState;
}

/**
 * Answers the merged state at any offset. The state moves forward
 * incrementally; a step backwards restarts from the nearest checkpoint
 * before the target instead of re-merging the whole recording.
 */
export class ReplayCursor {
  private readonly checkpoints: Checkpoint[] = [];
  private state: TopicState = {};
  private applied = 0;

  constructor(private readonly session: Session) {
    const scratch: TopicState = {};
    this.checkpoints.push({ count: 0, state: {} });
    session.messages.forEach((message, index) => {
      applyMessage(scratch, message.topic, message.data);
      if ((index + 1) % CHECKPOINT_EVERY === 0) {
        this.checkpoints.push({ count: index + 1, state: cloneState(scratch) });
      }
    });
  }

  /** Number of messages at or before the offset. */
  private countAt(offsetMs: number): number {
    const messages = this.session.messages;
    let low = 0;
    let high = messages.length;
    while (low < high) {
      const mid = (low + high) >>> 1;
      if (messages[mid]!.offsetMs <= offsetMs) low = mid + 1;
      else high = mid;
    }
    return low;
  }

  /**
   * The merged state at the offset. The answer is a view over the cursor's
   * own working state: read or serialise it before the next call.
   */
  stateAt(offsetMs: number): TopicState {
    const target = this.countAt(offsetMs);
    if (target < this.applied) {
      let checkpoint = this.checkpoints[0]!;
      for (const candidate of this.checkpoints) {
        if (candidate.count <= target) checkpoint = candidate;
        else break;
      }
      this.state = cloneState(checkpoint.state);
      this.applied = checkpoint.count;
    }
    const messages = this.session.messages;
    while (this.applied < target) {
      const message = messages[this.applied]!;
      applyMessage(this.state, message.topic, message.data);
      this.applied += 1;
    }
    return this.view(offsetMs);
  }

  private view(offsetMs: number): TopicState {
    const procedural = this.session.procedural;
    const derivedStatus =
      this.state.SessionStatus === undefined ? statusFromSessionData(this.state.SessionData) : null;
    if (!procedural && !derivedStatus) return this.state;
    const view: TopicState = { ...this.state };
    if (derivedStatus) view.SessionStatus = derivedStatus;
    if (procedural) {
      for (const [topic, at] of Object.entries(procedural)) {
        const value = at(offsetMs);
        if (value !== undefined) view[topic] = value;
      }
    }
    return view;
  }
}

/**
 * Live captures may lack the SessionStatus topic while their SessionData
 * status series records every change of it; the newest entry then stands in
 * for the topic so that a client still learns whether the session runs.
 */
export function statusFromSessionData(sessionData: Json | undefined): Json | null {
  if (!isObject(sessionData)) return null;
  const series = sessionData.StatusSeries;
  const entries = Array.isArray(series)
    ? series
    : isObject(series)
      ? Object.keys(series)
          .filter((key) => /^\d+$/.test(key))
          .sort((a, b) => Number(a) - Number(b))
          .map((key) => series[key] as Json)
      : [];
  let status: string | null = null;
  for (const entry of entries) {
    if (isObject(entry) && typeof entry.SessionStatus === 'string') status = entry.SessionStatus;
  }
  return status === null ? null : { Status: status };
}
