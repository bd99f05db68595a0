// Every user action of the main window. Views call these and nothing else.
import type { CaptionLanguage } from "../i18n/languages";
import type { InterfaceLocale } from "../i18n/locales";
import type { NoticeAction } from "../state/notices";
import type { SpeechEngine } from "../state/speech-engine";
import type { CaptionPreset, CaptionStyle } from "../state/caption-style";
import type { ShortcutAction } from "../state/shortcuts";
import type { AppChoice, FontSize, Source, SpeechPace } from "../state/state";

export interface Actions {
  start(): void;
  stop(): void;
  setSource(source: Source): void;
  setTarget(target: CaptionLanguage): void;
  setSpoken(spoken: CaptionLanguage | null): void;
  /** Conversation mode on or off (saved): each lane then translates into the other side's language. */
  setConversation(on: boolean): void;
  /** The other person's language in conversation mode (saved). */
  setTheirLanguage(language: CaptionLanguage): void;
  /** In a conversation, my translation is read into the call through "Ardeno voice" (saved). */
  setSpeakIntoCall(on: boolean): void;
  /** My own voice goes into the call too, quieter (saved). */
  setSendOwnVoice(on: boolean): void;
  setShowOriginal(on: boolean): void;
  setFontSize(size: FontSize): void;
  setReadAloud(on: boolean): void;
  setVoice(voice: string): void;
  setSpeechPace(pace: SpeechPace): void;
  toggleOverlay(): void;
  /** Lets clicks pass through the subtitle window (saved). */
  setOverlayLocked(on: boolean): void;
  /** Changes some fields of the caption style (saved; an open subtitle window follows at once). */
  setCaptionStyle(patch: Partial<CaptionStyle>): void;
  /** Sets the size and the whole style of a preset. */
  applyCaptionPreset(preset: CaptionPreset): void;
  /** Announces finished caption rows to assistive technology (saved). */
  setAnnounceCaptions(on: boolean): void;
  /** Turns the global shortcuts on or off (saved); nothing is grabbed while off. */
  setShortcutsEnabled(on: boolean): void;
  /** New keys for one shortcut (saved), in the form "Ctrl+Alt+Shift+S". */
  setShortcut(action: ShortcutAction, keys: string): void;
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
  /** Computer audio captures only this app, or all of it with null (saved, by app). */
  setCaptureApp(app: AppChoice | null): void;
  refreshMicrophones(): void;
  checkForUpdates(): void;
  restartToUpdate(): void;
  downloadUpdate(): void;
}
