// Start-up of the main window's engine: every part built in a fixed order around the one store
// and the one host bridge, the first log line, and the actions.
import { KeyServiceClient } from "../../engine/keys";
import type { OpenSocket, OpenTextSocket } from "../../engine/socket";
import { SessionController, type SessionControllerDeps } from "../../engine/session";
import type { HostBridge } from "../bridge";
import { errorText } from "../host-error";
import { languageLabel } from "../language-names";
import { formattingLocale, negotiateLocale, type InterfaceLocale } from "../locales";
import { addNotice } from "../notices";
import { OFFLINE_NOTICE_ID, offlineStartNotice, type OfflineSpeech } from "../offline-speech";
import { resolveSpeechEngine, type SpeechEngine } from "../speech-engine";
import type { NativeShell } from "../native";
import type { ReleaseLock } from "../session-lock";
import { createPersist, savedOverlayBounds, savedUiLocale, settingsToState } from "../settings";
import { DEFAULT_VOICE, type AppStore } from "../state";
import { markStart } from "../start-marks";
import type { Timers } from "../timers";
import type { Translator } from "../translator";
import type { StartupResult } from "./boot";
import { DiagnosticsLog } from "./diagnostics-log";
import { createLinkOpener, handleDeepLink } from "./links";
import { createMainActions, SessionLockHolder, type SessionPart, type SettingsPages } from "./main-actions";
import { createTranscriptActions } from "./transcript-actions";
import { SessionTranscript } from "../../transcript/session-transcript";
import {
  NOT_BUILT,
  overlayNotBuilt,
  readAloudNotBuilt,
  silentPlaybackSink,
  updatesNotBuilt,
  type DisplayConverter,
  type LaterParts,
} from "./parts";

export interface ControllerEnv {
  bridge: HostBridge;
  shell: NativeShell;
  timers: Timers;
  /** The system's preferred languages, in order. */
  systemLanguages: readonly string[];
  loadTranslator(locale: InterfaceLocale): Promise<Translator>;
  openSocket: OpenSocket;
  openTextSocket: OpenTextSocket;
  /** The update manager's base address (the portable download's too). */
  serviceBaseUrl: string;
  /** Takes the cross-window lock "ardeno-session". */
  acquireSessionLock(): ReleaseLock;
  writeClipboard(text: string): Promise<void>;
  reloadPage(): void;
  parts: LaterParts;
  createSession?(deps: SessionControllerDeps): SessionPart;
}

export interface ControllerStartup extends StartupResult {
  log: DiagnosticsLog;
  locale: InterfaceLocale;
  offline: OfflineSpeech | null;
  speechChoice: SpeechEngine | null;
}

/** Which settings panels this desktop has; unknown (every action offered) when the host cannot say. */
async function desktopSettingsPages(shell: NativeShell, log: (line: string) => void): Promise<SettingsPages | null> {
  try {
    const pages = (shell.settingsPages ?? (await shell.invoke("desktop_settings_pages"))) as {
      sound?: unknown;
      microphone_privacy?: unknown;
    } | null;
    return { sound: pages?.sound === true, microphonePrivacy: pages?.microphone_privacy === true };
  } catch (error) {
    log(`settings panels unknown: ${errorText(error)}`);
    return null;
  }
}

export async function startController(store: AppStore, env: ControllerEnv): Promise<ControllerStartup> {
  const { bridge, timers, parts } = env;

  const settings = bridge.settings.load();
  markStart("settings loaded");
  const locale = negotiateLocale(savedUiLocale(settings), env.systemLanguages);
  const speech = resolveSpeechEngine(env.shell.config, settings.speechEngine);
  const translator = await env.loadTranslator(locale);
  markStart("catalogue ready");
  const version = await bridge.appVersion();

  const os = bridge.os();
  const edition = os.family === "linux" ? "linux" : "windows";
  const diagnostics = new DiagnosticsLog(timers.now);
  const log = diagnostics.log;
  log(`Ardeno ${version} (${edition}) on ${os.family} ${os.version} ${os.arch}, UI ${locale}`);
  store.update({ version });

  const keyClient = new KeyServiceClient({
    http: (request) => bridge.http(request),
    baseUrl: speech.serviceUrl,
    version,
    os: { family: os.family, version: os.version === "" ? null : os.version },
    locale,
  });

  store.update(
    settingsToState(settings, {
      systemLanguages: env.systemLanguages,
      voiceNames: parts.voiceNames ?? [DEFAULT_VOICE],
    }),
  );
  const persist = createPersist(settings, bridge.settings);
  // The local engine could not start for want of a Debian package: say which one.
  const missing = env.shell.config.local_engine_missing;
  if (missing !== undefined) {
    log(`local speech engine unavailable: ${missing} is not installed`);
    addNotice(store, { id: OFFLINE_NOTICE_ID, level: "error", key: "notice.offlineMissingPackage", params: { package: missing } });
  }

  // Loaded for a Traditional Chinese interface only, once the window is shown: the dictionaries
  // are large and nothing on the first screen needs them. A failure leaves this run unconverted.
  let converter: DisplayConverter | null = null;
  const loadDisplayConverter = () => {
    if (locale !== "zh-Hant") return;
    const failed = (error: unknown) => log(`traditional display unavailable: ${errorText(error)}`);
    if (!parts.loadDisplayConverter) return failed(NOT_BUILT);
    parts.loadDisplayConverter().then((loaded) => {
      converter = loaded;
    }, failed);
  };

  const openLink = createLinkOpener((url) => bridge.openUrl(url), log);
  const sink = parts.createPlaybackSink?.() ?? silentPlaybackSink;
  const readAloud =
    parts.createReadAloud?.({
      store,
      mintKey: () => keyClient.mintKey({ lane: "tts", scene: store.get().source === "room" ? "room" : "other" }),
      openSocket: env.openTextSocket,
      endpoint: speech.ttsUrl,
      sink,
      timers,
      log,
    }) ?? readAloudNotBuilt(log);

  const lock = new SessionLockHolder(env.acquireSessionLock);
  // Only its size goes into the store; the rows themselves stay out of the state record.
  const transcript = new SessionTranscript((transcriptRows) => {
    if (store.get().transcriptRows !== transcriptRows) store.update({ transcriptRows });
  });
  // The update manager is built after the session controller but told about session ends by it.
  let noteSessionEnded = () => {};
  const sessionDeps: SessionControllerDeps = {
    store,
    cloud: keyClient,
    startCapture: (lane, options, onFrame, onEvent) => bridge.startCapture(lane, options, onFrame, onEvent),
    openSocket: env.openSocket,
    timers,
    log,
    onRows: (rows) => readAloud.rowsAdded(rows),
    transcript,
    echoGate: () => readAloud.echoGate(),
    onEnded: () => {
      readAloud.sessionEnded();
      lock.sessionEnded();
      noteSessionEnded();
    },
    displayTranslation: (text) => (converter !== null && store.get().target === "zh-Hans" ? converter(text) : text),
    endpoint: speech.sttUrl,
  };
  const built = env.createSession?.(sessionDeps) ?? new SessionController(sessionDeps);
  const session = offlineGuard(built, store, speech.offline, (code) => languageLabel(code, formattingLocale(locale)));

  const updates =
    parts.createUpdateManager?.({
      store,
      updater: bridge.updater,
      arch: os.arch === "aarch64" ? "arm64" : "x64",
      edition,
      baseUrl: env.serviceBaseUrl,
      timers,
      isListening: () => session.isActive(),
      stopListening: () => session.stop(),
      openLink,
      log,
    }) ?? updatesNotBuilt(log);
  noteSessionEnded = () => updates.noteSessionEnded();

  const settingsPages = await desktopSettingsPages(env.shell, log);
  const overlay =
    parts.createOverlayToggle?.({
      store,
      shell: env.shell,
      locale,
      timers,
      persist,
      savedBounds: savedOverlayBounds(settings),
      log,
    }) ?? overlayNotBuilt(log);
  const actions = createMainActions({
    store,
    persist,
    session,
    lock,
    sink,
    readAloud,
    updates,
    overlay,
    transcript: createTranscriptActions({
      store,
      transcript,
      translator,
      saveFile: (request) => bridge.saveFile(request),
      writeClipboard: env.writeClipboard,
      timers,
      log,
    }),
    openLink,
    listMicrophones: () => bridge.listMicrophones(),
    diagnosticsText: () => diagnostics.text(),
    writeClipboard: env.writeClipboard,
    reloadPage: env.reloadPage,
    log,
    ...(settingsPages ? { settingsPages } : {}),
  });

  try {
    await bridge.onDeepLink((url) => void handleDeepLink(url));
  } catch (error) {
    log(`deep links unavailable: ${errorText(error)}`);
  }

  const ready = async () => {
    await bridge.showMainWindow();
    loadDisplayConverter();
  };
  return {
    actions,
    translator,
    ready,
    // The update manager's start (its first host command) would only delay the first paint.
    afterShown: () => void updates.start(),
    log: diagnostics,
    locale,
    offline: speech.offline,
    speechChoice: speech.choosable ? speech.engine : null,
  };
}

/**
 * On the local engine a session starts only for English speech, and a target it cannot
 * translate is named once in an info notice (captions then show the original only).
 */
function offlineGuard(
  session: SessionPart,
  store: AppStore,
  offline: OfflineSpeech | null,
  languageName: (code: string) => string,
): SessionPart {
  if (offline === null) return session;
  let toldAbout: string | null = null;
  return {
    start() {
      const state = store.get();
      const found = offlineStartNotice(offline, state, languageName);
      if (found?.blocks) {
        addNotice(store, found.notice);
        return Promise.resolve();
      }
      if (found && toldAbout !== state.target) {
        toldAbout = state.target;
        addNotice(store, found.notice);
      }
      return session.start();
    },
    stop: () => session.stop(),
    choose: (patch) => session.choose(patch),
    isActive: () => session.isActive(),
  };
}
