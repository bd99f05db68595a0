// The page's diagnostics log: the last lines logged by every part, in memory only.

export const DIAGNOSTICS_LOG_LINES = 400;

/** Appends one line to the diagnostics log. */
export type Log = (text: string) => void;

export class DiagnosticsLog {
  private readonly entries: string[] = [];

  /** `now` gives wall-clock milliseconds (the Timers clock). */
  constructor(
    private readonly now: () => number,
    private readonly capacity: number = DIAGNOSTICS_LOG_LINES,
  ) {}

  /** Adds "<ISO 8601 UTC time with milliseconds> <text>", dropping the oldest beyond the capacity. */
  readonly log: Log = (text) => {
    this.entries.push(`${new Date(this.now()).toISOString()} ${text}`);
    if (this.entries.length > this.capacity) this.entries.splice(0, this.entries.length - this.capacity);
  };

  /** The lines, oldest first. */
  lines(): readonly string[] {
    return [...this.entries];
  }

  /** All lines joined by a line feed, none after the last. */
  text(): string {
    return this.entries.join("\n");
  }
}
