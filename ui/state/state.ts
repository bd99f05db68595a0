// The state record with every field, type and initial value.
import type { CaptionLanguage } from "../i18n/languages";
import type { MessageKey } from "../i18n/message-keys";
import type { Notice } from "./notices";
import { DEFAULT_CAPTION_STYLE, type CaptionStyle, type FontSize } from "./caption-style";
import { DEFAULT_SHORTCUTS, type ShortcutChoice, type ShortcutStatus } from "./shortcuts";
import { createStore, type Store } from "./store";

export type Source = "room" | "computer" | "both";
export { FONT_SIZES, type FontSize } from "./caption-style";
export type SpeechPace = "natural" | "faster" | "fastest";
export type Lane = "microphone" | "system";

export const SOURCES: readonly Source[] = ["room", "computer", "both"];
export const SPEECH_PACES: readonly SpeechPace[] = ["natural", "faster", "fastest"];
export const DEFAULT_VOICE = "Mina";

/** A finished caption row; created once, never changed. */
export interface CaptionRow {
  readonly id: string;
  readonly lane: Lane;
  readonly original: string;
  readonly translation: string | null;
  /** The language the lane translates into (in conversation mode the lanes differ). */
  readonly target: string;
}

/** The line still being recognised on one lane. */
export interface CaptionDraft {
  readonly lane: Lane;
  readonly originalStable: string;
  readonly originalTail: string;
  readonly translationStable: string;
  readonly translationTail: string;
}

/** A microphone as the views know it, built from the host's `MicrophoneInfo`. */
export interface MicrophoneEntry {
  readonly id: string;
  readonly name: string;
  readonly isDefault: boolean;
}

/** The one app whose sound "computer audio" captures, known by its name and executable. */
export interface AppChoice {
  readonly name: string;
  readonly binary: string | null;
}

/** An app that plays sound now, as the source picker lists it. */
export interface SoundAppEntry extends AppChoice {
  /** A `data:` URL of its icon, or null. */
  readonly icon: string | null;
}

export function sameApp(a: AppChoice | null, b: AppChoice | null): boolean {
  return a === b || (a !== null && b !== null && a.name === b.name && a.binary === b.binary);
}

/** Why "Ardeno voice" could not be made, or that it went away ("ended"). */
export type CallVoiceProblem = "permission" | "unsupported" | "no_server" | "failed" | "ended";

/** The `callVoice` field: the virtual microphone that call apps record my translation from. */
export type CallVoiceView =
  | { readonly phase: "off" }
  | { readonly phase: "opening" }
  | { readonly phase: "ready" }
  | { readonly phase: "failed"; readonly problem: CallVoiceProblem };

/** Why my own voice could not go into "Ardeno voice". */
export type OwnVoiceProblem = "microphone" | "permission" | "unsupported" | "failed";

/** The `ownVoice` field: my own microphone in "Ardeno voice", quieter than the translation. */
export type OwnVoiceView =
  | { readonly phase: "off" }
  | { readonly phase: "mixing" }
  | { readonly phase: "on" }
  | { readonly phase: "failed"; readonly problem: OwnVoiceProblem };

/** The `session` field; the session controller moves it. */
export type SessionView =
  | { readonly kind: "idle" }
  | { readonly kind: "starting" }
  | { readonly kind: "live"; readonly startedAtMs: number; readonly heardAudio: boolean }
  | {
      readonly kind: "reconnecting";
      readonly attempt: number;
      readonly maxAttempts: number;
      readonly startedAtMs: number;
    }
  | { readonly kind: "stopping" };

/** The `update` field; the update manager moves it. */
export type UpdateView =
  | { readonly phase: "idle" }
  | { readonly phase: "off" }
  | { readonly phase: "checking" }
  | { readonly phase: "upToDate"; readonly checkedAtMs: number }
  | { readonly phase: "downloading"; readonly version: string; readonly percent: number | null }
  | { readonly phase: "ready"; readonly version: string }
  | { readonly phase: "installing"; readonly version: string }
  | { readonly phase: "portable"; readonly version: string }
  | { readonly phase: "store" }
  | { readonly phase: "failed"; readonly key: MessageKey };

export interface AppState {
  readonly source: Source | null;
  readonly target: CaptionLanguage | null;
  readonly spoken: CaptionLanguage | null;
  /**
   * Conversation mode (saved): the microphone lane is translated into `theirLanguage`, the
   * computer-audio lane into `target`, which is then "my language".
   */
  readonly conversation: boolean;
  readonly theirLanguage: CaptionLanguage | null;
  /** In a conversation my translation is read into the call through "Ardeno voice" (saved). */
  readonly speakIntoCall: boolean;
  readonly callVoice: CallVoiceView;
  /** My own voice goes into the call too, quieter (saved). */
  readonly sendOwnVoice: boolean;
  readonly ownVoice: OwnVoiceView;
  readonly showOriginal: boolean;
  readonly fontSize: FontSize;
  /** Font, colours, edge and subtitle-window lines of the captions (saved). */
  readonly captionStyle: CaptionStyle;
  /** Finished caption rows are announced to assistive technology (saved). */
  readonly announceCaptions: boolean;
  readonly readAloud: boolean;
  readonly voice: string;
  readonly speechPace: SpeechPace;
  readonly speaking: boolean;
  readonly session: SessionView;
  readonly rows: readonly CaptionRow[];
  /** Rows in the session transcript (the current or last session), which can be saved. */
  readonly transcriptRows: number;
  readonly drafts: readonly CaptionDraft[];
  readonly notices: readonly Notice[];
  readonly settingsOpen: boolean;
  readonly overlayOpen: boolean;
  /** The subtitle window lets clicks through to the app below (saved). */
  readonly overlayLocked: boolean;
  /** Global shortcuts as chosen (saved). */
  readonly shortcuts: ShortcutChoice;
  /** What the host says of them; null until it has answered. */
  readonly shortcutStatus: ShortcutStatus | null;
  /** The window manager keeps a full-screen window above the subtitle window. */
  readonly overlayCovered: boolean;
  readonly forceEndpointLoopback: boolean;
  readonly microphoneId: string | null;
  readonly microphones: readonly MicrophoneEntry[] | null;
  /** Computer audio captures only this app; null for all computer audio (saved). */
  readonly captureApp: AppChoice | null;
  /** The apps that play sound now; null until the host has told. */
  readonly apps: readonly SoundAppEntry[] | null;
  readonly version: string | null;
  readonly update: UpdateView;
}

export type AppStore = Store<AppState>;

/** At most this many rows are kept in `rows` (the last ones). */
export const MAX_ROWS = 400;

/** A fresh initial record (the main window's; the overlay's differs only in `overlayOpen`). */
export function initialAppState(): AppState {
  return {
    source: null,
    target: null,
    spoken: null,
    conversation: false,
    theirLanguage: null,
    speakIntoCall: false,
    callVoice: { phase: "off" },
    sendOwnVoice: false,
    ownVoice: { phase: "off" },
    showOriginal: true,
    fontSize: "medium",
    captionStyle: DEFAULT_CAPTION_STYLE,
    announceCaptions: false,
    readAloud: false,
    voice: DEFAULT_VOICE,
    speechPace: "natural",
    speaking: false,
    session: { kind: "idle" },
    rows: [],
    transcriptRows: 0,
    drafts: [],
    notices: [],
    settingsOpen: false,
    overlayOpen: false,
    overlayLocked: false,
    shortcuts: DEFAULT_SHORTCUTS,
    shortcutStatus: null,
    overlayCovered: false,
    forceEndpointLoopback: false,
    microphoneId: null,
    microphones: null,
    captureApp: null,
    apps: null,
    version: null,
    update: { phase: "idle" },
  };
}

/** The main window's store, with the initial record. */
export function createAppStore(): AppStore {
  return createStore(initialAppState());
}

/** The overlay page's own store: the same initial record except `overlayOpen` true. */
export function createOverlayStore(): AppStore {
  return createStore<AppState>({ ...initialAppState(), overlayOpen: true });
}
