// Tests of loading and persisting settings.
import { describe, expect, it } from "vitest";
import { MemoryStorage } from "../testing/memory-storage";
import { SETTINGS_KEY, parseSettings, webSettingsStorage } from "../host/settings-storage";
import { initialAppState } from "./state";
import { createPersist, savedUiLocale, savedOverlayBounds, settingsToState, type SettingsFields } from "./settings";

const fallbacks = { systemLanguages: ["fr-CA", "en-US"], voiceNames: ["Mina", "Noah", "Ava"] };

// A fresh install: the initial record's values, with the source and the target start-up chooses.
const {
  spoken,
  conversation,
  theirLanguage,
  speakIntoCall,
  sendOwnVoice,
  showOriginal,
  fontSize,
  readAloud,
  voice,
  speechPace,
  forceEndpointLoopback,
  microphoneId,
  captureApp,
  overlayLocked,
  captionStyle,
  announceCaptions,
  shortcuts,
} = initialAppState();
const FRESH: SettingsFields = {
  source: "room",
  target: "fr",
  spoken,
  conversation,
  theirLanguage,
  speakIntoCall,
  sendOwnVoice,
  showOriginal,
  fontSize,
  readAloud,
  voice,
  speechPace,
  forceEndpointLoopback,
  microphoneId,
  captureApp,
  overlayLocked,
  captionStyle,
  announceCaptions,
  shortcuts,
};

function loadFrom(text: string | null) {
  const storage = new MemoryStorage(text === null ? {} : { [SETTINGS_KEY]: text });
  return webSettingsStorage(() => storage).load();
}

describe("loading settings", () => {
  it("gives the fresh-install values when nothing is stored", () => {
    expect(loadFrom(null)).toEqual({});
    expect(settingsToState(loadFrom(null), fallbacks)).toEqual(FRESH);
  });

  it.each(["not json {", "null", "42", '"text"', "true", "[1,2]", ""])("treats the stored text %j as nothing stored", (text) => {
    expect(loadFrom(text)).toEqual({});
    expect(settingsToState(loadFrom(text), fallbacks)).toEqual(FRESH);
  });

  it("gives {} when reading storage throws, or storage cannot be reached", () => {
    const storage = new MemoryStorage({ [SETTINGS_KEY]: '{"source":"both"}' });
    storage.failReads = true;
    expect(webSettingsStorage(() => storage).load()).toEqual({});
    expect(
      webSettingsStorage(() => {
        throw new Error("SecurityError");
      }).load(),
    ).toEqual({});
    expect(webSettingsStorage(() => null).load()).toEqual({});
  });

  it("keeps every valid saved value", () => {
    const saved = {
      source: "both",
      target: "ja",
      spoken: "de",
      conversation: true,
      theirLanguage: "es",
      speakIntoCall: true,
      sendOwnVoice: true,
      showOriginal: false,
      fontSize: "large",
      readAloud: true,
      voice: "Noah",
      speechPace: "fastest",
      forceEndpointLoopback: true,
      microphoneId: "usb-mic-1",
      captureApp: { name: "Firefox", binary: "firefox" },
      overlayLocked: true,
      announceCaptions: true,
    };
    const style = {
      captionFont: "dyslexic",
      captionTextColor: "#FFFF00",
      captionBackgroundColor: "#000000",
      captionBackgroundOpacity: 0,
      captionEdge: "outline",
      overlayLines: 1,
    };
    const keys = {
      shortcutsEnabled: true,
      shortcutKeys: { listen: "Ctrl+F9", overlay: "alt+super+w", lock: "Ctrl+Shift+1", readAloud: "Alt+A" },
    };
    expect(settingsToState(parseSettings(JSON.stringify({ ...saved, ...style, ...keys })), fallbacks)).toEqual({
      ...saved,
      captionStyle: { font: "dyslexic", textColor: "#ffff00", backgroundColor: "#000000", backgroundOpacity: 0, edge: "outline", lines: 1 },
      shortcuts: { enabled: true, keys: { listen: "Ctrl+F9", overlay: "Alt+Super+W", lock: "Ctrl+Shift+1", readAloud: "Alt+A" } },
    });
  });

  it.each([
    ["captionFont", "comic", "font"],
    ["captionTextColor", "yellow", "textColor"],
    ["captionTextColor", "#ff0", "textColor"],
    ["captionBackgroundColor", 0x000000, "backgroundColor"],
    ["captionBackgroundOpacity", 101, "backgroundOpacity"],
    ["captionBackgroundOpacity", 50.5, "backgroundOpacity"],
    ["captionBackgroundOpacity", "80", "backgroundOpacity"],
    ["captionEdge", "glow", "edge"],
    ["overlayLines", 5, "lines"],
    ["overlayLines", 0, "lines"],
  ])("falls back for a saved %s of %j alone, keeping the other style keys", (key, value, field) => {
    const saved = {
      captionFont: "serif",
      captionTextColor: "#00ff00",
      captionBackgroundOpacity: 40,
      captionEdge: "shadow",
      overlayLines: 2,
    };
    const kept = { font: "serif", textColor: "#00ff00", backgroundOpacity: 40, edge: "shadow", lines: 2 };
    const state = settingsToState({ ...saved, [key]: value }, fallbacks);
    expect(state.captionStyle).toEqual({ ...captionStyle, ...kept, [field]: captionStyle[field as keyof typeof captionStyle] });
  });

  it("falls back per shortcut: keys that cannot be a shortcut give that action its default", () => {
    const state = settingsToState(
      {
        shortcutsEnabled: "true",
        shortcutKeys: { listen: "Shift+S", overlay: "Ctrl+Alt", lock: "Ctrl+Ctrl+K", readAloud: "Ctrl+Alt+F13" },
      },
      fallbacks,
    );
    expect(state.shortcuts).toEqual({
      enabled: false,
      keys: { listen: "Ctrl+Alt+Shift+S", overlay: "Ctrl+Alt+Shift+W", lock: "Ctrl+Alt+Shift+K", readAloud: "Ctrl+Alt+F13" },
    });
    expect(settingsToState({ shortcutKeys: "Ctrl+K" }, fallbacks).shortcuts).toEqual(shortcuts);
  });

  it('reads the string "false" for showOriginal as true, and "true" for the flags as false', () => {
    const state = settingsToState(
      { showOriginal: "false", readAloud: "true", forceEndpointLoopback: "true", overlayLocked: "true", conversation: "true" },
      fallbacks,
    );
    expect(state.conversation).toBe(false);
    expect(state.overlayLocked).toBe(false);
    expect(state.showOriginal).toBe(true);
    expect(state.readAloud).toBe(false);
    expect(state.forceEndpointLoopback).toBe(false);
  });

  it.each([
    [{ name: "Firefox" }, { name: "Firefox", binary: null }],
    [
      { name: "Firefox", binary: 7 },
      { name: "Firefox", binary: null },
    ],
    [{ name: "" }, null],
    [{ binary: "firefox" }, null],
    ["Firefox", null],
    [null, null],
  ])("reads a saved app choice of %j as %j", (saved, expected) => {
    expect(settingsToState({ captureApp: saved }, fallbacks).captureApp).toEqual(expected);
  });

  it("replaces a foreign target by the default target and a foreign spoken language by null", () => {
    const state = settingsToState({ target: "zh", spoken: "zh" }, fallbacks);
    expect(state.target).toBe("fr");
    expect(state.spoken).toBeNull();
    expect(settingsToState({ target: "zh" }, { ...fallbacks, systemLanguages: ["zh-TW"] }).target).toBe("zh-Hans");
    expect(settingsToState({}, { ...fallbacks, systemLanguages: [] }).target).toBe("en");
  });

  it("falls back per key, leaving the valid keys alone", () => {
    const state = settingsToState(
      {
        source: "kitchen",
        fontSize: "huge",
        voice: "Nobody",
        speechPace: 2,
        microphoneId: 17,
        theirLanguage: "Klingon",
        spoken: "es",
      },
      fallbacks,
    );
    expect(state).toEqual({ ...FRESH, spoken: "es" });
  });

  it("reads a voice name that is not a string as the default", () => {
    expect(settingsToState({ voice: ["Noah"] }, fallbacks).voice).toBe("Mina");
  });

  it.each([
    [
      { x: 40, y: -20, width: 900, height: 220 },
      { x: 40, y: -20, width: 900, height: 220 },
    ],
    [
      { x: 40, y: 20, width: 900, height: 220, extra: 1 },
      { x: 40, y: 20, width: 900, height: 220 },
    ],
    [{ x: 40.5, y: 20, width: 900, height: 220 }, null],
    [{ x: 40, y: 20, width: 0, height: 220 }, null],
    [{ x: "40", y: 20, width: 900, height: 220 }, null],
    [{ x: 40, y: 20, width: 900 }, null],
    [[40, 20, 900, 220], null],
    ["left", null],
    [null, null],
  ])("reads the saved subtitle-window bounds %j as %j", (overlayBounds, expected) => {
    expect(savedOverlayBounds({ overlayBounds })).toEqual(expected);
  });

  it("offers the saved interface locale only when it is a string", () => {
    expect(savedUiLocale({ uiLocale: "de" })).toBe("de");
    expect(savedUiLocale({ uiLocale: 3 })).toBeNull();
    expect(savedUiLocale({})).toBeNull();
  });
});

describe("persist", () => {
  it("saves every loaded key, including keys this build does not know, when one key changes", () => {
    const storage = new MemoryStorage({
      [SETTINGS_KEY]: JSON.stringify({ fontSize: "small", target: "de", futureKey: { a: [1] } }),
    });
    const settings = webSettingsStorage(() => storage);
    const loaded = settings.load();
    const persist = createPersist(loaded, settings);
    persist({ fontSize: "large" });
    expect(storage.json(SETTINGS_KEY)).toEqual({
      fontSize: "large",
      target: "de",
      futureKey: { a: [1] },
    });
  });

  it("merges into the object loaded at start-up, not a fresh read of storage", () => {
    const storage = new MemoryStorage({ [SETTINGS_KEY]: JSON.stringify({ source: "room" }) });
    const settings = webSettingsStorage(() => storage);
    const persist = createPersist(settings.load(), settings);
    storage.items.set(SETTINGS_KEY, JSON.stringify({ written: "elsewhere" }));
    persist({ spoken: null });
    expect(storage.json(SETTINGS_KEY)).toEqual({ source: "room", spoken: null });
  });

  it("swallows a failed save and carries the change again on the next save", () => {
    const storage = new MemoryStorage();
    const settings = webSettingsStorage(() => storage);
    const persist = createPersist(settings.load(), settings);
    storage.failWrites = true;
    expect(() => persist({ readAloud: true })).not.toThrow();
    expect(storage.json(SETTINGS_KEY)).toBeUndefined();
    storage.failWrites = false;
    persist({ voice: "Ava" });
    expect(storage.json(SETTINGS_KEY)).toEqual({ readAloud: true, voice: "Ava" });
  });

  it("starts from {} after unreadable storage and saves the whole object each time", () => {
    const storage = new MemoryStorage({ [SETTINGS_KEY]: "null" });
    const settings = webSettingsStorage(() => storage);
    const persist = createPersist(settings.load(), settings);
    persist({ uiLocale: "de" });
    persist({ source: "computer", target: "en" });
    expect(storage.writes.map((w) => JSON.parse(w.value))).toEqual([
      { uiLocale: "de" },
      { uiLocale: "de", source: "computer", target: "en" },
    ]);
  });
});
