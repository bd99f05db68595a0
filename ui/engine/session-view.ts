// What a session shows: its notices, the notice for a capture that ended for good, and the
// session view computed from its lanes' statuses.
import type { CaptureEndReason } from "../host/capture";
import type { Notice } from "../state/notices";
import type { Lane, SessionView } from "../state/state";
import type { EngineStatus } from "./lane-types";

export const NOTICES = {
  chooseFirst: { id: "session", level: "warning", key: "notice.chooseFirst" },
  audioFailed: { id: "session", level: "error", key: "notice.audioFailed", action: "retry" },
  micPermission: { id: "session", level: "error", key: "notice.micPermission", action: "openMicrophonePrivacy" },
  noMicrophone: { id: "session", level: "error", key: "notice.noMicrophone", action: "openSoundSettings" },
  noOutput: { id: "session", level: "error", key: "notice.noOutput", action: "openSoundSettings" },
  reconnected: { id: "reconnected", level: "info", key: "notice.reconnected" },
  deadMic: { id: "deadMic", level: "warning", key: "notice.micSilent", action: "openMicrophonePrivacy" },
  idle: { id: "idle", level: "info", key: "notice.idleStopped" },
  switchedLanguage: { id: "switched", level: "info", key: "notice.switchedLanguage" },
} as const satisfies Record<string, Notice>;

/** The notice that ends a session whose capture ended for a reason other than a device change. */
export function captureEndNotice(lane: Lane, reason: CaptureEndReason): Notice {
  switch (reason) {
    case "permission_denied":
      return lane === "microphone" ? NOTICES.micPermission : NOTICES.audioFailed;
    case "no_device":
      return lane === "microphone" ? NOTICES.noMicrophone : NOTICES.noOutput;
    default:
      return NOTICES.audioFailed;
  }
}

/** Reconnecting while any lane is; live once every lane is; starting otherwise. */
export function sessionViewOf(statuses: readonly EngineStatus[], startedAtMs: number, heardAudio: boolean): SessionView {
  const reconnecting = statuses.find((s) => s.kind === "reconnecting");
  if (reconnecting?.kind === "reconnecting") {
    return { kind: "reconnecting", attempt: reconnecting.attempt, maxAttempts: reconnecting.maxAttempts, startedAtMs };
  }
  if (statuses.every((s) => s.kind === "live" || s.kind === "reconnected")) {
    return { kind: "live", startedAtMs, heardAudio };
  }
  return { kind: "starting" };
}

export function sameView(a: SessionView, b: SessionView): boolean {
  if (a.kind !== b.kind) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  return Object.keys(x).every((k) => x[k] === y[k]) && Object.keys(y).length === Object.keys(x).length;
}
