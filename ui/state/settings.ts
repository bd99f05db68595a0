// Persisted settings: the keys stored under "ardeno.settings.v1", their per-key validation into
// state fields, and `persist`.
import type { SpeechEngine } from "./speech-engine";
import { defaultTarget } from "../i18n/language-names";
import { allowedOrNull, validLanguage, type CaptionLanguage } from "../i18n/languages";
import type { InterfaceLocale } from "../i18n/locales";
import type { WindowBounds } from "../host/native";
import type { SettingsObject, SettingsStorage } from "../host/settings-storage";
import { styleFromSettings, type CaptionStyleSettings } from "./caption-style";
import { shortcutsFromSettings, type ShortcutSettings } from "./shortcuts";
import {
  DEFAULT_VOICE,
  FONT_SIZES,
  SOURCES,
  SPEECH_PACES,
  type AppChoice,
  type AppState,
  type FontSize,
  type SpeechPace,
  type Source,
} from "./state";

/** The keys and types the actions write. */
export interface PersistedSettings extends CaptionStyleSettings, ShortcutSettings {
  uiLocale: InterfaceLocale;
  source: Source;
  target: CaptionLanguage;
  spoken: CaptionLanguage | null;
  conversation: boolean;
  theirLanguage: CaptionLanguage | null;
  speakIntoCall: boolean;
  sendOwnVoice: boolean;
  showOriginal: boolean;
  fontSize: FontSize;
  readAloud: boolean;
  voice: string;
  speechPace: SpeechPace;
  forceEndpointLoopback: boolean;
  microphoneId: string | null;
  /** The one app computer audio captures; null for all of it. */
  captureApp: AppChoice | null;
  /** Which engine captions when both the local engine and the online service exist. */
  speechEngine: SpeechEngine;
  overlayLocked: boolean;
  /** Where the subtitle window was last left. */
  overlayBounds: WindowBounds;
  announceCaptions: boolean;
}

export type SettingsPatch = Partial<PersistedSettings>;

/** The state fields that start-up copies from the settings (step 9). */
export type SettingsFields = Pick<
  AppState,
  | "source"
  | "target"
  | "spoken"
  | "conversation"
  | "theirLanguage"
  | "speakIntoCall"
  | "sendOwnVoice"
  | "showOriginal"
  | "fontSize"
  | "readAloud"
  | "voice"
  | "speechPace"
  | "forceEndpointLoopback"
  | "microphoneId"
  | "captureApp"
  | "overlayLocked"
  | "captionStyle"
  | "announceCaptions"
  | "shortcuts"
>;

export interface SettingsFallbacks {
  /** The system's preferred languages, for the default target. */
  systemLanguages: readonly string[];
  /** Names of the voices of `VOICES`. */
  voiceNames: readonly string[];
}

/** Derives the state fields from a loaded settings object; every key falls back on its own. */
export function settingsToState(settings: SettingsObject, fallbacks: SettingsFallbacks): SettingsFields {
  const voice = settings.voice;
  return {
    source: allowedOrNull(settings.source, SOURCES) ?? "room",
    target: validLanguage(settings.target) ?? defaultTarget(fallbacks.systemLanguages),
    spoken: validLanguage(settings.spoken),
    conversation: settings.conversation === true,
    theirLanguage: validLanguage(settings.theirLanguage),
    speakIntoCall: settings.speakIntoCall === true,
    sendOwnVoice: settings.sendOwnVoice === true,
    showOriginal: settings.showOriginal !== false,
    fontSize: allowedOrNull(settings.fontSize, FONT_SIZES) ?? "medium",
    readAloud: settings.readAloud === true,
    voice: typeof voice === "string" && fallbacks.voiceNames.includes(voice) ? voice : DEFAULT_VOICE,
    speechPace: allowedOrNull(settings.speechPace, SPEECH_PACES) ?? "natural",
    forceEndpointLoopback: settings.forceEndpointLoopback === true,
    microphoneId: typeof settings.microphoneId === "string" ? settings.microphoneId : null,
    captureApp: savedApp(settings.captureApp),
    overlayLocked: settings.overlayLocked === true,
    captionStyle: styleFromSettings(settings),
    announceCaptions: settings.announceCaptions === true,
    shortcuts: shortcutsFromSettings(settings),
  };
}

/** A saved app choice: a non-empty name and a string or null executable, else null. */
function savedApp(value: unknown): AppChoice | null {
  if (typeof value !== "object" || value === null) return null;
  const { name, binary } = value as Record<string, unknown>;
  if (typeof name !== "string" || name === "") return null;
  return { name, binary: typeof binary === "string" ? binary : null };
}

/** The saved subtitle-window bounds: whole numbers with a positive size, else null. */
export function savedOverlayBounds(settings: SettingsObject): WindowBounds | null {
  const b = settings.overlayBounds as Partial<Record<keyof WindowBounds, unknown>> | null | undefined;
  if (typeof b !== "object" || b === null) return null;
  const { x, y, width, height } = b;
  const whole = [x, y, width, height].every((n) => Number.isSafeInteger(n));
  if (!whole || (width as number) <= 0 || (height as number) <= 0) return null;
  return { x: x as number, y: y as number, width: width as number, height: height as number };
}

/** The saved interface locale tag, when the settings hold a string. */
export function savedUiLocale(settings: SettingsObject): string | null {
  return typeof settings.uiLocale === "string" ? settings.uiLocale : null;
}

/**
 * `persist`: merges a patch into the settings object loaded at start-up (that object, changed in
 * place, never a fresh read) and saves the whole object, unknown keys included. A failed save
 * loses nothing: the object keeps the change and the next save carries it again.
 */
export function createPersist(loaded: SettingsObject, storage: Pick<SettingsStorage, "save">): (patch: SettingsPatch) => void {
  return (patch) => {
    for (const [key, value] of Object.entries(patch)) {
      if (value !== undefined) loaded[key] = value;
    }
    storage.save(loaded);
  };
}
