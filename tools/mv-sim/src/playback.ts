/**
 * The replay position and the "live edge" of a simulated broadcast.
 *
 * The session is treated as if it were being broadcast while it is watched:
 * the live edge moves forward at the playback speed whatever the viewer
 * does, and the playback position follows it while playing. Pausing or
 * seeking backwards leaves the position behind the edge, which is what a
 * client sees as watching behind live.
 */
export interface PlaybackOptions {
  durationMs: number;
  startMs?: number;
  speed?: number;
  paused?: boolean;
  now?: () => number;
}

export class Playback {
  readonly durationMs: number;
  private readonly now: () => number;
  private speedFactor: number;
  private isPaused: boolean;
  private wallAnchor: number;
  private offsetAnchor: number;
  private edgeAnchor: number;

  constructor(options: PlaybackOptions) {
    this.durationMs = Math.max(0, options.durationMs);
    this.now = options.now ?? (() => performance.timeOrigin + performance.now());
    this.speedFactor = checkSpeed(options.speed ?? 1);
    this.isPaused = options.paused ?? false;
    this.wallAnchor = this.now();
    this.offsetAnchor = this.clamp(options.startMs ?? 0);
    this.edgeAnchor = this.offsetAnchor;
  }

  private clamp(offsetMs: number): number {
    return Math.min(this.durationMs, Math.max(0, offsetMs));
  }

  private elapsed(): number {
    return (this.now() - this.wallAnchor) * this.speedFactor;
  }

  /** Current playback position in milliseconds from the start of the session. */
  get offsetMs(): number {
    return this.position().offsetMs;
  }

  /** How far the simulated broadcast has got; never behind the position. */
  get liveEdgeMs(): number {
    return this.position().liveEdgeMs;
  }

  /** Position and live edge read at a single instant. */
  position(): { offsetMs: number; liveEdgeMs: number } {
    const elapsed = this.elapsed();
    const offsetMs = this.isPaused ? this.offsetAnchor : this.clamp(this.offsetAnchor + elapsed);
    return { offsetMs, liveEdgeMs: Math.max(offsetMs, this.edgeAnchor + elapsed) };
  }

  get paused(): boolean {
    return this.isPaused;
  }

  get speed(): number {
    return this.speedFactor;
  }

  private reanchor(): void {
    const { offsetMs: offset, liveEdgeMs: edge } = this.position();
    this.wallAnchor = this.now();
    this.offsetAnchor = offset;
    this.edgeAnchor = edge;
  }

  seek(offsetMs: number): void {
    if (!Number.isFinite(offsetMs)) throw new Error('seekMs must be a finite number');
    this.reanchor();
    this.offsetAnchor = this.clamp(offsetMs);
    // Seeking past the broadcast's edge simply means catching up with it.
    this.edgeAnchor = Math.max(this.edgeAnchor, this.offsetAnchor);
  }

  setPaused(paused: boolean): void {
    this.reanchor();
    this.isPaused = paused;
  }

  setSpeed(speed: number): void {
    const checked = checkSpeed(speed);
    this.reanchor();
    this.speedFactor = checked;
  }
}

function checkSpeed(speed: number): number {
  if (!Number.isFinite(speed) || speed <= 0 || speed > 1000) {
    throw new Error('speed must be a number above 0 and at most 1000');
  }
  return speed;
}
