// The parts the wiring builds around the session controller. Read-aloud, the playback sink, the
// update manager, the subtitle window and the Traditional Chinese display plug in here; until a
// build supplies one, its stand-in below does nothing but say so in the log.
import type { KeyResult } from "../engine/keys";
import type { OpenTextSocket } from "../engine/socket";
import type { HostBridge } from "../host/bridge";
import type { InterfaceLocale } from "../i18n/locales";
import type { NativeShell, WindowBounds } from "../host/native";
import type { SettingsPatch } from "../state/settings";
import type { AppStore, CaptionRow } from "../state/state";
import type { Timers } from "../state/timers";
import type { Log } from "../state/diagnostics-log";

export interface PlaybackSinkPart {
  /** Lets audio play; must run inside the user's click. */
  unlock(): void;
  /** Schedules one chunk of mono samples right after the previous one. */
  play(samples: Float32Array, sampleRate: number): void;
  /** Settles when everything scheduled has played (or was stopped). */
  drained(): Promise<void>;
  /** Cuts off everything scheduled or sounding. */
  stop(): void;
}

export interface ReadAloudPart {
  rowsAdded(rows: readonly CaptionRow[]): void;
  /** True while read-aloud speaks or has just spoken. */
  echoGate(): boolean;
  sessionEnded(): void;
  /** Writes `readAloud` to the store; turning off stops any speech. */
  setEnabled(on: boolean): void;
}

export interface ReadAloudDeps {
  store: AppStore;
  /** A key of lane "tts", scene "room" while the source is "room", else "other". */
  mintKey(): Promise<KeyResult>;
  openSocket: OpenTextSocket;
  /** The synthesis socket's address. */
  endpoint: string;
  sink: PlaybackSinkPart;
  timers: Timers;
  log: Log;
}

export interface UpdateManagerPart {
  start(): void;
  checkNow(): void;
  restartToUpdate(): void;
  openDownload(): void;
  noteSessionEnded(): void;
}

export interface UpdateManagerDeps {
  store: AppStore;
  updater: HostBridge["updater"];
  arch: "arm64" | "x64";
  /** Which edition's store page and portable file the links name (the Linux edition's when absent). */
  edition?: "linux" | "windows";
  baseUrl: string;
  timers: Timers;
  isListening(): boolean;
  stopListening(): Promise<void>;
  openLink(url: string): void;
  log: Log;
}

export interface OverlayTogglePart {
  /** Opens the subtitle window, or closes it when open. */
  toggle(): void;
  /** Lets clicks pass through the subtitle window to the app below, or stops that. */
  setLocked(on: boolean): void;
}

export interface OverlayToggleDeps {
  store: AppStore;
  shell: NativeShell;
  /** The interface locale, for the overlay's texts. */
  locale: InterfaceLocale;
  timers: Timers;
  persist(patch: SettingsPatch): void;
  /** Where the subtitle window was left in an earlier run. */
  savedBounds: WindowBounds | null;
  log: Log;
}

/** Converts Simplified Chinese text to Traditional characters for display. */
export type DisplayConverter = (text: string) => string;

export interface LaterParts {
  /** Names of the read-aloud voices, for validating the saved voice. */
  voiceNames?: readonly string[];
  createPlaybackSink?(): PlaybackSinkPart;
  createReadAloud?(deps: ReadAloudDeps): ReadAloudPart;
  createUpdateManager?(deps: UpdateManagerDeps): UpdateManagerPart;
  createOverlayToggle?(deps: OverlayToggleDeps): OverlayTogglePart;
  loadDisplayConverter?(): Promise<DisplayConverter>;
}

export const NOT_BUILT = "not part of this build";

export const silentPlaybackSink: PlaybackSinkPart = {
  unlock() {},
  play() {},
  drained: () => Promise.resolve(),
  stop() {},
};

export function readAloudNotBuilt(log: Log): ReadAloudPart {
  return {
    rowsAdded() {},
    echoGate: () => false,
    sessionEnded() {},
    setEnabled(on) {
      if (on) log(`[read-aloud] unavailable: ${NOT_BUILT}`);
    },
  };
}

export function updatesNotBuilt(log: Log): UpdateManagerPart {
  const say = () => log(`update manager unavailable: ${NOT_BUILT}`);
  return { start() {}, checkNow: say, restartToUpdate: say, openDownload: say, noteSessionEnded() {} };
}

export function overlayNotBuilt(log: Log): OverlayTogglePart {
  const say = () => log(`subtitle window unavailable: ${NOT_BUILT}`);
  return { toggle: say, setLocked: say };
}
