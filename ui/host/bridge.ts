// The host bridge: the one object through which the UI reaches the native host.
// Built once in the main window over the page-side shell API (native.ts) and handed to the
// engine parts by the wiring.
import {
  listMicrophones,
  watchSoundApps,
  startCapture,
  type CaptureEventCallback,
  type CaptureHandle,
  type CaptureSource,
  type FrameCallback,
  type MicrophoneInfo,
  type SoundAppInfo,
  type StartOptions,
} from "./capture";
import { hostCall } from "./host-error";
import { hostHttp, type HttpRequest, type HttpResponse } from "./http";
import type { NativeShell, OsFacts } from "./native";
import { hostSaveFile, type SavedFile, type SaveFileRequest } from "./save-file";
import { pageLocalStorage, webSettingsStorage, type SettingsStorage } from "./settings-storage";
import { hostUpdater, type UpdaterBridge } from "./updater";
import { openCallVoice, type CallVoiceEvent, type CallVoiceOpened } from "./voice";

export type OsFamily = "windows" | "linux" | "macos";

export interface OsInfo {
  readonly family: OsFamily;
  /** The operating system's version string as the host reports it. */
  readonly version: string;
  /** The processor architecture as the host reports it ("x86_64", "aarch64"). */
  readonly arch: string;
}

export interface HostBridge {
  startCapture(source: CaptureSource, options: StartOptions, onFrame: FrameCallback, onEvent: CaptureEventCallback): Promise<CaptureHandle>;
  listMicrophones(): Promise<MicrophoneInfo[]>;
  /** The apps that play sound, now and on every change; answers the operation that ends the watch. */
  watchSoundApps?(onList: (apps: SoundAppInfo[]) => void): Promise<() => Promise<void>>;
  /** Makes "Ardeno voice", the virtual microphone call apps record my translation from. */
  openCallVoice?(onEvent: (event: CallVoiceEvent) => void): Promise<CallVoiceOpened>;
  http(request: HttpRequest): Promise<HttpResponse>;
  openUrl(url: string): Promise<void>;
  /** Start links first, then newly opened ones; answers the operation that ends the subscription. */
  onDeepLink(handler: (url: string) => void): Promise<() => void>;
  /** Answers at once. */
  os(): OsInfo;
  appVersion(): Promise<string>;
  readonly updater: UpdaterBridge;
  /** Answers at once and never fails. */
  readonly settings: SettingsStorage;
  showMainWindow(): Promise<void>;
  /** The desktop's save dialog; null when the user cancelled. */
  saveFile(request: SaveFileRequest): Promise<SavedFile | null>;
}

export const MAIN_WINDOW_LABEL = "main";

/** The OS facts of the bridge from the host's: the family from the platform, the rest as is. */
export function osInfo(facts: Pick<OsFacts, "platform" | "version" | "arch">): OsInfo {
  const family: OsFamily = facts.platform === "windows" ? "windows" : facts.platform === "linux" ? "linux" : "macos";
  return { family, version: facts.version, arch: facts.arch };
}

/**
 * Delivers the links the program was started with, then the newly opened ones. The live
 * subscription is made first and its links are held back until the start links are out, so a
 * link opened meanwhile is neither lost nor delivered out of order.
 */
export async function subscribeDeepLinks(shell: NativeShell, handler: (url: string) => void): Promise<() => void> {
  let held: string[] | null = [];
  let active = true;
  const deliver = (urls: unknown) => {
    if (!active || !Array.isArray(urls)) return;
    for (const url of urls) {
      if (typeof url !== "string") continue;
      if (held) held.push(url);
      else handler(url);
    }
  };
  const unsubscribe = await hostCall(async () => shell.deepLinks.onOpenUrls(deliver));
  const stop = () => {
    active = false;
    unsubscribe();
  };
  try {
    const started = await hostCall(() => shell.deepLinks.getCurrent());
    if (!active) return stop;
    const pending = held;
    held = null;
    deliver(started ?? []);
    for (const url of pending) handler(url);
  } catch (error) {
    stop();
    throw error;
  }
  return stop;
}

export interface HostBridgeDeps {
  shell: NativeShell;
  /** Settings storage; the page's local storage unless a test hands in another. */
  settings?: SettingsStorage;
}

export function createHostBridge({ shell, settings = webSettingsStorage(pageLocalStorage) }: HostBridgeDeps): HostBridge {
  const os = osInfo(shell.os);
  return {
    startCapture: (source, options, onFrame, onEvent) => startCapture(shell, source, options, onFrame, onEvent),
    listMicrophones: () => listMicrophones(shell),
    watchSoundApps: (onList) => watchSoundApps(shell, onList),
    openCallVoice: (onEvent) => openCallVoice(shell, onEvent),
    http: (request) => hostHttp(shell, request),
    openUrl: (url) => hostCall(() => shell.openUrl(url)),
    onDeepLink: (handler) => subscribeDeepLinks(shell, handler),
    os: () => os,
    appVersion: () => hostCall(async () => shell.app.version),
    updater: hostUpdater(shell),
    settings,
    showMainWindow: () => hostCall(() => shell.window.show(MAIN_WINDOW_LABEL)),
    saveFile: (request) => hostCall(() => hostSaveFile(shell, request)),
  };
}
