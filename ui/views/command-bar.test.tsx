// Tests of the command bar: source and language pickers, settings button.
import { afterEach, describe, expect, it } from "vitest";
import { CAPTION_LANGUAGES } from "../i18n/languages";
import type { OfflineSpeech } from "../state/offline-speech";
import { createAppStore, type AppStore } from "../state/state";
import { CommandBar } from "./command-bar";
import { OfflineContext } from "./context";
import { change, englishTranslator, mount, recordingActions, texts, type ActionCall, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

function show(store: AppStore, locale = "en", offline: OfflineSpeech | null = null): { root: HTMLElement; calls: ActionCall[] } {
  const { actions, calls } = recordingActions();
  mounted = mount(
    <OfflineContext.Provider value={offline}>
      <CommandBar store={store} />
    </OfflineContext.Provider>,
    { actions, translator: englishTranslator(locale) },
  );
  return { root: mounted.container, calls };
}

const pickers = (root: HTMLElement) => [...root.querySelectorAll<HTMLSelectElement>(".language-picker select")];

function choose(select: HTMLSelectElement, value: string): void {
  select.value = value;
  select.dispatchEvent(new Event("change", { bubbles: true }));
}

describe("source picker", () => {
  it("is a labelled radio group with the chosen source checked", () => {
    const store = createAppStore();
    store.update({ source: "computer" });
    const { root } = show(store);
    const group = root.querySelector('[role="radiogroup"]')!;
    expect(group.getAttribute("aria-label")).toBe("What to listen to");
    const radios = [...group.querySelectorAll('[role="radio"]')];
    expect(radios.map((r) => [r.textContent, r.getAttribute("aria-checked")])).toEqual([
      ["Room", "false"],
      ["Computer audio", "true"],
      ["Both", "false"],
    ]);
    expect(radios.map((r) => [...r.querySelectorAll("svg")].map((svg) => svg.getAttribute("class")))).toEqual([
      ["icon icon-mic"],
      ["icon icon-desktop"],
      ["icon icon-mic", "icon icon-desktop"],
    ]);
    expect(radios.map((r) => r.getAttribute("tabindex"))).toEqual(["-1", "0", "-1"]);
  });

  it("runs setSource on every click, also on the source already chosen", () => {
    const store = createAppStore();
    store.update({ source: "room" });
    const { root, calls } = show(store);
    for (const radio of root.querySelectorAll<HTMLElement>('[role="radio"]')) radio.click();
    expect(calls).toEqual([
      ["setSource", "room"],
      ["setSource", "computer"],
      ["setSource", "both"],
    ]);
  });

  it("moves the choice with the arrow keys, wrapping around", () => {
    const store = createAppStore();
    store.update({ source: "both" });
    const { root, calls } = show(store);
    const group = root.querySelector('[role="radiogroup"]')!;
    group.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight", bubbles: true }));
    group.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowUp", bubbles: true }));
    expect(calls).toEqual([
      ["setSource", "room"],
      ["setSource", "computer"],
    ]);
  });
});

describe("language pickers", () => {
  it("hold the two groups of 30 languages, named for the interface", () => {
    const store = createAppStore();
    store.update({ target: "de" });
    const { root } = show(store);
    for (const select of pickers(root)) {
      const groups = [...select.querySelectorAll("optgroup")];
      expect(groups.map((g) => g.label)).toEqual(["Common languages", "More languages"]);
      expect(groups.map((g) => [...g.querySelectorAll("option")].map((o) => o.value))).toEqual([
        CAPTION_LANGUAGES.slice(0, 30),
        CAPTION_LANGUAGES.slice(30),
      ]);
    }
    const labels = new Map([...pickers(root)[1]!.querySelectorAll("option")].map((o) => [o.value, o.textContent]));
    expect([labels.get("en"), labels.get("de"), labels.get("zh-Hans")]).toEqual(["English", "Deutsch German", "中文 Simplified Chinese"]);
  });

  it("label themselves and show the chosen language in the tooltip", () => {
    const store = createAppStore();
    store.update({ spoken: null, target: "de" });
    const { root } = show(store);
    const [spoken, target] = pickers(root);
    expect([spoken!.getAttribute("aria-label"), spoken!.title]).toEqual(["They speak", "They speak"]);
    expect([target!.getAttribute("aria-label"), target!.title]).toEqual(["Translate into", "Translate into: Deutsch German"]);
  });

  it("'They speak' offers automatic detection first and chooses null with it", () => {
    const store = createAppStore();
    store.update({ spoken: "fr", target: "en" });
    const { root, calls } = show(store);
    const spoken = pickers(root)[0]!;
    const first = spoken.options[0]!;
    expect([first.value, first.textContent, first.disabled]).toEqual(["", "Detect automatically", false]);
    expect(spoken.value).toBe("fr");
    choose(spoken, "");
    choose(spoken, "ja");
    expect(calls).toEqual([
      ["setSpoken", null],
      ["setSpoken", "ja"],
    ]);
  });

  it("'Translate into' asks to choose while no target is set, and ignores an invalid choice", () => {
    const store = createAppStore();
    const { root, calls } = show(store);
    const target = () => pickers(root)[1]!;
    const first = target().options[0]!;
    expect([first.value, first.textContent, first.disabled]).toEqual(["", "Choose…", true]);
    expect(target().title).toBe("Translate into");
    choose(target(), "ko");
    expect(calls).toEqual([["setTarget", "ko"]]);

    change(() => store.update({ target: "ko" }));
    expect(texts(target(), "option").includes("Choose…")).toBe(false);
    const bogus = document.createElement("option");
    bogus.value = "xx";
    target().append(bogus);
    choose(target(), "xx");
    expect(calls).toEqual([["setTarget", "ko"]]);
  });
});

describe("language pickers on the local engine", () => {
  const offline: OfflineSpeech = { targets: new Set(["es"]) };
  const option = (select: HTMLSelectElement, code: string) => [...select.options].find((o) => o.value === code)!;
  const note = (root: HTMLElement) => root.querySelector(".offline-auto-note")?.textContent ?? null;

  it("let only English be chosen as spoken, and say what automatic detection means", () => {
    const store = createAppStore();
    store.update({ spoken: null, target: "de" });
    const { root } = show(store, "en", offline);
    const [spoken, target] = pickers(root);
    expect(["", "en", "fr", "ja"].map((code) => [code, option(spoken!, code).textContent, option(spoken!, code).disabled])).toEqual([
      ["", "Detect automatically", false],
      ["en", "English · offline", false],
      ["fr", "Français French", true],
      ["ja", "日本語 Japanese", true],
    ]);
    expect(note(root)).toBe("Offline, “Detect automatically” means English.");
    // Targets it cannot translate still caption the English, so all stay choosable.
    expect(["es", "de"].map((code) => [option(target!, code).textContent, option(target!, code).disabled])).toEqual([
      ["Español Spanish · offline", false],
      ["Deutsch German", false],
    ]);

    change(() => store.update({ spoken: "en" }));
    expect(note(root)).toBeNull();
  });

  it("offer every spoken language with no note on the online service", () => {
    const store = createAppStore();
    store.update({ spoken: null, target: "de" });
    const { root } = show(store, "en", null);
    const spoken = pickers(root)[0]!;
    expect([...spoken.options].filter((o) => o.disabled)).toEqual([]);
    expect(note(root)).toBeNull();
  });
});

describe("in conversation mode", () => {
  const offline: OfflineSpeech = { targets: new Set(["es"]) };
  const option = (select: HTMLSelectElement, code: string) => [...select.options].find((o) => o.value === code)!;
  const icons = (root: HTMLElement) => [...root.querySelectorAll(".conversation-badge svg")].map((svg) => svg.getAttribute("class"));

  it("names both sides' languages instead of the source picker, and the badge opens the settings", () => {
    const store = createAppStore();
    store.update({ conversation: true, source: "room", target: "en", theirLanguage: null });
    const { root, calls } = show(store);
    expect(root.querySelector(".source-picker")).toBeNull();
    expect(icons(root)).toEqual(["icon icon-mic", "icon icon-desktop"]);
    const [mine, theirs] = pickers(root);
    expect([mine!.getAttribute("aria-label"), mine!.value]).toEqual(["My language", "en"]);
    expect([theirs!.getAttribute("aria-label"), theirs!.options[0]!.textContent, theirs!.options[0]!.disabled]).toEqual([
      "Their language",
      "Choose…",
      true,
    ]);
    choose(theirs!, "es");
    choose(mine!, "fr");
    root.querySelector<HTMLButtonElement>(".conversation-badge")!.click();
    expect(calls).toEqual([
      ["setTheirLanguage", "es"],
      ["setTarget", "fr"],
      ["openSettings", true],
    ]);
  });

  it("on the local engine my side is English and only the microphone is listened to", () => {
    const store = createAppStore();
    store.update({ conversation: true, target: "de", theirLanguage: "es" });
    const { root, calls } = show(store, "en", offline);
    expect(icons(root)).toEqual(["icon icon-mic"]);
    const [mine, theirs] = pickers(root);
    expect(mine!.value).toBe("en");
    expect(option(mine!, "de").disabled).toBe(true);
    expect(option(theirs!, "es").textContent).toBe("Español Spanish · offline");
    choose(mine!, "en");
    expect(calls).toEqual([]);
    // Their side is not listened to, so there is no app of theirs to pick.
    expect(root.querySelector(".app-picker")).toBeNull();
  });

  it("online, offers the app picker for their side", () => {
    const store = createAppStore();
    store.update({ conversation: true, target: "de", theirLanguage: "es", apps: [{ name: "Talkie", binary: "talkie", icon: null }] });
    const { root } = show(store);
    expect([...root.querySelectorAll(".app-picker [role=radio]")].map((radio) => radio.textContent)).toEqual([
      "All computer audio",
      "Talkie",
    ]);
  });
});

describe("settings button", () => {
  it("opens the settings", () => {
    const store = createAppStore();
    const { root, calls } = show(store);
    const button = root.querySelector<HTMLButtonElement>(".settings-button")!;
    expect([button.title, button.getAttribute("aria-label")]).toEqual(["Settings", "Settings"]);
    button.click();
    expect(calls).toEqual([["openSettings", true]]);
  });
});
