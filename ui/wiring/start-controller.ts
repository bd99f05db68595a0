// Start-up of the main window's engine: every part built in a fixed order around the one store
// and the one host bridge, the first log line, and the actions.
import { KeyServiceClient } from "../engine/keys";
import type { OpenSocket, OpenTextSocket } from "../engine/socket";
import { SessionController, type SessionControllerDeps } from "../engine/session";
import { errorText } from "../host/host-error";
import type { ReleaseLock } from "../host/session-lock";
import { languageLabel } from "../i18n/language-names";
import { formattingLocale, type InterfaceLocale } from "../i18n/locales";
import { createOverlayToggle } from "../overlay/toggle";
import { hostShortcuts } from "../host/shortcuts";
import { ShortcutController } from "../shortcuts/controller";
import type { ShortcutAction } from "../state/shortcuts";
import type { MessageKey } from "../i18n/message-keys";
import type { Actions } from "../views/actions";
import { CallSink } from "../readaloud/call-sink";
import { CallVoice } from "../readaloud/call-voice";
import { ReadAloudController } from "../readaloud/controller";
import { PlaybackSink, type AudioContextFactory } from "../readaloud/sink";
import { DiagnosticsLog } from "../state/diagnostics-log";
import { addNotice } from "../state/notices";
import { offlineStartNotice, type OfflineSpeech } from "../state/offline-speech";
import { createPersist, savedOverlayBounds } from "../state/settings";
import type { SpeechEngine } from "../state/speech-engine";
import type { AppStore } from "../state/state";
import { SessionTranscript } from "../transcript/session-transcript";
import { createTranscriptActions } from "../transcript/transcript-actions";
import { UpdateManager } from "../updates/update-manager";
import type { TextConversion } from "../zh/traditional-display";
import type { StartupResult } from "./boot";
import { createLinkOpener, handleDeepLink } from "./links";
import { createMainActions, SessionLockHolder, type SessionPart } from "./main-actions";
import { prepareController, type PrepareEnv, type PreparedController } from "./prepare-controller";

export interface ControllerEnv extends PrepareEnv {
  openSocket: OpenSocket;
  openTextSocket: OpenTextSocket;
  /** The update manager's base address (the portable download's too). */
  serviceBaseUrl: string;
  /** Takes the cross-window lock "ardeno-session". */
  acquireSessionLock(): ReleaseLock;
  writeClipboard(text: string): Promise<void>;
  reloadPage(): void;
  /** The page's audio output, built at the first unlock. */
  audioOutput: AudioContextFactory;
  /** Loads the Traditional Chinese display conversion (a chunk of its own). */
  loadDisplayConverter(): Promise<TextConversion>;
  createSession?(deps: SessionControllerDeps): SessionPart;
}

export interface ControllerStartup extends StartupResult {
  /** Starts what waits for the window to be on screen; `ready` runs it after showing the window. */
  windowShown(): void;
  log: DiagnosticsLog;
  locale: InterfaceLocale;
  offline: OfflineSpeech | null;
  speechChoice: SpeechEngine | null;
}

/** The whole start in one go, as the preview of a test or a tool wants it. */
export async function startController(store: AppStore, env: ControllerEnv): Promise<ControllerStartup> {
  return completeController(store, await prepareController(store, env), env);
}

/** Builds the engine, read-aloud, updates and the actions around what `prepareController` set up. */
export async function completeController(store: AppStore, prepared: PreparedController, env: ControllerEnv): Promise<ControllerStartup> {
  const { bridge, timers } = env;
  const { settings, locale, speech, translator, version, os, edition, diagnostics, log, settingsPages } = prepared;

  const keyClient = new KeyServiceClient({
    http: (request) => bridge.http(request),
    baseUrl: speech.serviceUrl,
    version,
    os: { family: os.family, version: os.version === "" ? null : os.version },
    locale,
  });

  const persist = createPersist(settings, bridge.settings);

  // Loaded for a Traditional Chinese interface only, once the window is shown: the dictionaries
  // are large and nothing on the first screen needs them. A failure leaves this run unconverted.
  let converter: TextConversion | null = null;
  const loadDisplayConverter = () => {
    if (locale !== "zh-Hant") return;
    env.loadDisplayConverter().then(
      (loaded) => {
        converter = loaded;
      },
      (error: unknown) => log(`traditional display unavailable: ${errorText(error)}`),
    );
  };

  const openLink = createLinkOpener((url) => bridge.openUrl(url), log);
  const sink = new PlaybackSink(env.audioOutput);
  const callSink = new CallSink();
  const readAloud = new ReadAloudController({
    store,
    mintKey: () => keyClient.mintKey({ lane: "tts", scene: store.get().source === "room" ? "room" : "other" }),
    keepKey: speech.engine === "local",
    openSocket: env.openTextSocket,
    endpoint: speech.ttsUrl,
    sink,
    callSink,
    timers,
    log,
  });
  // "Ardeno voice" lasts as long as the page (the host removes it when the page goes).
  if (bridge.openCallVoice) {
    new CallVoice({
      store,
      open: bridge.openCallVoice,
      sink: callSink,
      onClosed: () => readAloud.callStopped(),
      log,
    }).start();
  }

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
    displayTranslation: (text, target) => (converter !== null && target === "zh-Hans" ? converter(text) : text),
    endpoint: speech.sttUrl,
    englishOnly: speech.offline !== null,
  };
  const built = env.createSession?.(sessionDeps) ?? new SessionController(sessionDeps);
  const session = offlineGuard(built, store, speech.offline, (code) => languageLabel(code, formattingLocale(locale)));

  const updates = new UpdateManager({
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
  });
  noteSessionEnded = () => updates.noteSessionEnded();

  const overlay = createOverlayToggle({
    store,
    shell: env.shell,
    locale,
    timers,
    persist,
    savedBounds: savedOverlayBounds(settings),
    log,
  });
  // A press runs what the matching toolbar button runs.
  let actions: Actions | null = null;
  const shortcuts = new ShortcutController({
    store,
    host: hostShortcuts(env.shell),
    describe: (action) => translator.t(SHORTCUT_LABEL[action]),
    run: (action) => actions && runShortcut(action, store, actions),
    log,
  });
  actions = createMainActions({
    store,
    persist,
    session,
    lock,
    sink,
    readAloud,
    updates,
    overlay,
    shortcuts,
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

  shortcuts.start();

  // The picker offers the apps that play sound; the watch lasts as long as the page.
  bridge
    .watchSoundApps?.((apps) => store.update({ apps }))
    .catch((error: unknown) => {
      log(`app list unavailable: ${errorText(error)}`);
      store.update({ apps: [] });
    });

  try {
    await bridge.onDeepLink((url) => void handleDeepLink(url));
  } catch (error) {
    log(`deep links unavailable: ${errorText(error)}`);
  }

  return {
    actions,
    translator,
    ready: async () => {
      await bridge.showMainWindow();
      loadDisplayConverter();
    },
    windowShown: loadDisplayConverter,
    // The update manager's start (its first host command) would only delay the first paint.
    afterShown: () => void updates.start(),
    log: diagnostics,
    locale,
    offline: speech.offline,
    speechChoice: speech.choosable ? speech.engine : null,
  };
}

export const SHORTCUT_LABEL: Record<ShortcutAction, MessageKey> = {
  listen: "shortcuts.listen",
  overlay: "shortcuts.overlay",
  lock: "shortcuts.lock",
  readAloud: "shortcuts.readAloud",
};

/** What a pressed shortcut does: the toolbar's own action, as if its button were clicked. */
export function runShortcut(action: ShortcutAction, store: AppStore, actions: Actions): void {
  const state = store.get();
  switch (action) {
    case "listen":
      return state.session.kind === "idle" ? actions.start() : actions.stop();
    case "overlay":
      return actions.toggleOverlay();
    case "lock":
      return actions.setOverlayLocked(!state.overlayLocked);
    case "readAloud":
      return actions.setReadAloud(!state.readAloud);
  }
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
      // A conversation on this engine is my English into their language.
      const choice = state.conversation ? { spoken: null, target: state.theirLanguage } : state;
      const found = offlineStartNotice(offline, choice, languageName);
      if (found?.blocks) {
        addNotice(store, found.notice);
        return Promise.resolve();
      }
      if (found && toldAbout !== choice.target) {
        toldAbout = choice.target;
        addNotice(store, found.notice);
      }
      return session.start();
    },
    stop: () => session.stop(),
    choose: (patch) => session.choose(patch),
    isActive: () => session.isActive(),
  };
}
