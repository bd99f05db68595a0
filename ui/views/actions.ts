// Every user action of the main window. Views call these and nothing else.
import type { CaptionLanguage } from "../i18n/languages";
import type { InterfaceLocale } from "../i18n/locales";
import type { NoticeAction } from "../state/notices";
import type { SpeechEngine } from "../state/speech-engine";
import type { FontSize, Source, SpeechPace } from "../state/state";

export interface Actions {
  start(): void;
  stop(): void;
  setSource(source: Source): void;
  setTarget(target: CaptionLanguage): void;
  setSpoken(spoken: CaptionLanguage | null): void;
  setShowOriginal(on: boolean): void;
  setFontSize(size: FontSize): void;
  setReadAloud(on: boolean): void;
  setVoice(voice: string): void;
  setSpeechPace(pace: SpeechPace): void;
  toggleOverlay(): void;
  /** Lets clicks pass through the subtitle window (saved). */
  setOverlayLocked(on: boolean): void;
  openSettings(open: boolean): void;
  dismissNotice(id: string): void;
  runNoticeAction(action: NoticeAction): void;
  /** False for an action this desktop cannot carry out (no settings panel to open); true when absent. */
  noticeActionOffered?(action: NoticeAction): boolean;
  setUiLocale(locale: InterfaceLocale): void;
  /** Saves the engine choice and reloads the page, which then captions with it. */
  setSpeechEngine(engine: SpeechEngine): void;
  /** Completes once the clipboard has been written. */
  copyDiagnostics(): Promise<void>;
  /** The session transcript through the desktop's save dialog; failures become a notice. */
  saveTranscript(): Promise<void>;
  /** The session transcript as plain text on the clipboard; failures become a notice. */
  copyTranscript(): Promise<void>;
  setForceEndpointLoopback(on: boolean): void;
  setMicrophone(id: string | null): void;
  refreshMicrophones(): void;
  checkForUpdates(): void;
  restartToUpdate(): void;
  downloadUpdate(): void;
}
