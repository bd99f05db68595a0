// The actions of the main window over the engine parts, and the start procedure with the
// cross-window session lock.
import type { MicrophoneInfo } from "../host/capture";
import { errorText } from "../host/host-error";
import { dismissNotices } from "../state/notices";
import type { ReleaseLock } from "../host/session-lock";
import type { SettingsPatch } from "../state/settings";
import { PRESETS, styleSettingsPatch, styleToSettings } from "../state/caption-style";
import type { AppState, AppStore, MicrophoneEntry } from "../state/state";
import type { Actions } from "../views/actions";
import type { Log } from "../state/diagnostics-log";
import type { OverlayToggle } from "../overlay/toggle";
import type { ReadAloudController } from "../readaloud/controller";
import type { PlaybackSink } from "../readaloud/sink";
import type { TranscriptPart } from "../transcript/transcript-actions";
import type { UpdateManager } from "../updates/update-manager";
import { noticeActionOffered, type SettingsPages } from "./settings-pages";

export const MICROPHONE_PRIVACY_URL = "ms-settings:privacy-microphone";
export const SOUND_SETTINGS_URL = "ms-settings:sound";

export type ChoicePatch = Partial<
  Pick<
    AppState,
    "source" | "target" | "spoken" | "forceEndpointLoopback" | "microphoneId" | "conversation" | "theirLanguage" | "captureApp"
  >
>;

/** What the actions need of the session controller. */
export interface SessionPart {
  start(): Promise<void>;
  stop(): Promise<void>;
  /** Writes the choice to the store at once; while listening, switches the session. */
  choose(patch: ChoicePatch): Promise<void>;
  isActive(): boolean;
}

/**
 * Holds the release of the session lock, in one place, so that a second start neither takes a
 * second lock nor loses the first. A session's end releases it only when no start is under way:
 * a start pressed while the old session was still stopping owns the lock from then on.
 */
export class SessionLockHolder {
  private release: ReleaseLock | null = null;
  private startsUnderWay = 0;

  constructor(private readonly acquire: () => ReleaseLock) {}

  /** A start begins (taking the lock unless held); call the answer once it has finished. */
  beginStart(): (sessionRuns: boolean) => void {
    this.release ??= this.acquire();
    this.startsUnderWay += 1;
    let finished = false;
    return (sessionRuns) => {
      if (finished) return;
      finished = true;
      this.startsUnderWay -= 1;
      if (!sessionRuns && this.startsUnderWay === 0) this.releaseHeld();
    };
  }

  /** The end hook of a session. */
  sessionEnded(): void {
    if (this.startsUnderWay === 0) this.releaseHeld();
  }

  isHeld(): boolean {
    return this.release !== null;
  }

  private releaseHeld(): void {
    const held = this.release;
    this.release = null;
    held?.();
  }
}

export interface MainActionDeps {
  store: AppStore;
  persist(patch: SettingsPatch): void;
  session: SessionPart;
  lock: SessionLockHolder;
  sink: Pick<PlaybackSink, "unlock">;
  readAloud: Pick<ReadAloudController, "setEnabled">;
  updates: Pick<UpdateManager, "checkNow" | "restartToUpdate" | "openDownload">;
  overlay: OverlayToggle;
  /** Hands the store's shortcut choice to the host. */
  shortcuts: { apply(): void };
  transcript: TranscriptPart;
  openLink(url: string): void;
  listMicrophones(): Promise<MicrophoneInfo[]>;
  diagnosticsText(): string;
  writeClipboard(text: string): Promise<void>;
  reloadPage(): void;
  log: Log;
  /** Which desktop settings panels exist; an action whose panel is missing is not offered. */
  settingsPages?: SettingsPages;
}

export function createMainActions(deps: MainActionDeps): Actions {
  const { store, persist, session, lock, log } = deps;

  const start = () => {
    if (session.isActive()) return;
    deps.sink.unlock(); // still inside the user's click
    const finished = lock.beginStart();
    const settle = () => finished(session.isActive());
    session.start().then(settle, (error: unknown) => {
      log(`start failed: ${errorText(error)}`);
      settle();
    });
  };

  const choose = (patch: ChoicePatch) => {
    session.choose(patch).catch((error: unknown) => log(`switch failed: ${errorText(error)}`));
  };

  const toEntry = (mic: MicrophoneInfo): MicrophoneEntry => ({
    id: mic.id,
    name: mic.name,
    isDefault: mic.is_default,
  });

  return {
    start,
    stop() {
      session.stop().catch((error: unknown) => log(`stop failed: ${errorText(error)}`));
    },
    setSource(source) {
      persist({ source });
      choose({ source });
    },
    setTarget(target) {
      persist({ target });
      choose({ target });
    },
    setSpoken(spoken) {
      persist({ spoken });
      choose({ spoken });
    },
    setConversation(conversation) {
      persist({ conversation });
      choose({ conversation });
    },
    setTheirLanguage(theirLanguage) {
      persist({ theirLanguage });
      choose({ theirLanguage });
    },
    setSpeakIntoCall(speakIntoCall) {
      store.update({ speakIntoCall });
      persist({ speakIntoCall });
    },
    setSendOwnVoice(sendOwnVoice) {
      store.update({ sendOwnVoice });
      persist({ sendOwnVoice });
    },
    setShowOriginal(showOriginal) {
      store.update({ showOriginal });
      persist({ showOriginal });
    },
    setFontSize(fontSize) {
      store.update({ fontSize });
      persist({ fontSize });
    },
    setReadAloud(on) {
      if (on) deps.sink.unlock();
      deps.readAloud.setEnabled(on);
      persist({ readAloud: on });
    },
    setVoice(voice) {
      store.update({ voice });
      persist({ voice });
    },
    setSpeechPace(speechPace) {
      store.update({ speechPace });
      persist({ speechPace });
    },
    toggleOverlay: () => deps.overlay.toggle(),
    setOverlayLocked: (on) => deps.overlay.setLocked(on),
    setCaptionStyle(patch) {
      const captionStyle = { ...store.get().captionStyle, ...patch };
      store.update({ captionStyle });
      persist(styleSettingsPatch(patch));
    },
    applyCaptionPreset(preset) {
      const { fontSize, style } = PRESETS[preset];
      store.update({ fontSize, captionStyle: style });
      persist({ fontSize, ...styleToSettings(style) });
    },
    setAnnounceCaptions(announceCaptions) {
      store.update({ announceCaptions });
      persist({ announceCaptions });
    },
    setShortcutsEnabled(enabled) {
      const shortcuts = { ...store.get().shortcuts, enabled };
      store.update({ shortcuts });
      persist({ shortcutsEnabled: enabled });
      deps.shortcuts.apply();
    },
    setShortcut(action, keys) {
      const shortcuts = { ...store.get().shortcuts, keys: { ...store.get().shortcuts.keys, [action]: keys } };
      store.update({ shortcuts });
      persist({ shortcutKeys: { ...shortcuts.keys } });
      deps.shortcuts.apply();
    },
    openSettings: (settingsOpen) => store.update({ settingsOpen }),
    dismissNotice: (id) => dismissNotices(store, id),
    noticeActionOffered: (action) => noticeActionOffered(deps.settingsPages, action),
    runNoticeAction(action) {
      switch (action) {
        case "openMicrophonePrivacy":
          return deps.openLink(MICROPHONE_PRIVACY_URL);
        case "openSoundSettings":
          return deps.openLink(SOUND_SETTINGS_URL);
        case "retry":
          dismissNotices(store, "session");
          return start();
        case "update":
          return deps.updates.checkNow();
        case "restartToUpdate":
          return deps.updates.restartToUpdate();
        case "downloadUpdate":
          return deps.updates.openDownload();
        default:
          return undefined;
      }
    },
    setUiLocale(uiLocale) {
      persist({ uiLocale });
      deps.reloadPage();
    },
    setSpeechEngine(speechEngine) {
      persist({ speechEngine });
      deps.reloadPage();
    },
    copyDiagnostics: () => deps.writeClipboard(deps.diagnosticsText()),
    saveTranscript: () => deps.transcript.save(),
    copyTranscript: () => deps.transcript.copy(),
    setForceEndpointLoopback(forceEndpointLoopback) {
      persist({ forceEndpointLoopback });
      choose({ forceEndpointLoopback });
    },
    setMicrophone(microphoneId) {
      persist({ microphoneId });
      choose({ microphoneId });
    },
    setCaptureApp(captureApp) {
      persist({ captureApp });
      choose({ captureApp });
    },
    refreshMicrophones() {
      deps.listMicrophones().then(
        (list) => store.update({ microphones: list.map(toEntry) }),
        (error: unknown) => {
          log(`microphone list unavailable: ${errorText(error)}`);
          store.update({ microphones: [] });
        },
      );
    },
    checkForUpdates: () => deps.updates.checkNow(),
    restartToUpdate: () => deps.updates.restartToUpdate(),
    downloadUpdate: () => deps.updates.openDownload(),
  };
}
