// What a capture event means for the session: a started capture is logged (and a microphone
// fallback told once per chosen microphone); an ended one is reopened after a device change or a
// device (or the sound server) going away, a few times a minute, and otherwise ends the session
// with the notice for its reason. A capture of one app says when the app stops and starts playing.
import type { CaptureEvent } from "../host/capture";
import type { Notice } from "../state/notices";
import type { LaneRun } from "./lane-run";
import { captureEndNotice, NOTICES } from "./session-view";

export const MAX_REOPENS = 3;
export const REOPEN_WINDOW_MS = 60_000;
/** The id of the notice that the chosen app plays nothing now. */
export const APP_GONE = "appGone";

export type CaptureOutcome =
  /** The capture runs; `notice` (when set) tells the user something, `dismiss` takes a notice back. */
  | { readonly kind: "running"; readonly notice: Notice | null; readonly dismiss?: string }
  | { readonly kind: "reopen" }
  | { readonly kind: "fail"; readonly notice: Notice };

/**
 * Applies one event to its run (backend, recent reopenings) and answers what the session does
 * next. `fallbackTold` holds the microphones whose fallback was told already, and learns new ones.
 */
export function captureEventOutcome(
  run: LaneRun,
  event: CaptureEvent,
  fallbackTold: Set<string>,
  log: (line: string) => void,
  now: number,
): CaptureOutcome {
  if (event.kind === "app") {
    const app = run.options.app?.name ?? "";
    log(`[${run.lane}] app ${event.playing ? "playing" : "not playing"}`);
    if (event.playing) return { kind: "running", notice: null, dismiss: APP_GONE };
    return { kind: "running", notice: { id: APP_GONE, level: "info", key: "notice.appGone", params: { app } } };
  }
  if (event.kind === "started") {
    run.backend = event.backend;
    let line = `[${run.lane}] capture ${event.backend}`;
    if (event.device) line += ` "${event.device}"`;
    if (event.fallback_reason) line += ` (fallback: ${event.fallback_reason})`;
    log(line);
    const id = run.options.microphoneId;
    if (!id || !event.fallback_reason?.startsWith("chosen microphone unavailable") || fallbackTold.has(id)) {
      return { kind: "running", notice: null };
    }
    fallbackTold.add(id);
    return {
      kind: "running",
      notice: { id: "micFallback", level: "info", key: "notice.micFallback", params: { device: event.device ?? "" } },
    };
  }
  log(`[${run.lane}] capture ended: ${event.reason}${event.detail ? ` (${event.detail})` : ""}`);
  run.backend = null;
  switch (event.reason) {
    case "default_device_changed":
    case "device_invalidated":
      run.reopenedAt = run.reopenedAt.filter((at) => now - at < REOPEN_WINDOW_MS);
      if (run.reopenedAt.length >= MAX_REOPENS) return { kind: "fail", notice: NOTICES.audioFailed };
      run.reopenedAt.push(now);
      run.zerosSince = null;
      return { kind: "reopen" };
    default:
      return { kind: "fail", notice: captureEndNotice(run.lane, event.reason) };
  }
}
