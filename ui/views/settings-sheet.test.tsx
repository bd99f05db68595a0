// The settings sheet: what each section offers and runs, the microphone list's edge cases, the
// keyboard inside the modal, and the layout in a right-to-left language.
import { afterEach, describe, expect, it } from "vitest";
import { VOICES } from "../readaloud/synthesis";
import { INTERFACE_LOCALES } from "../i18n/locales";
import type { SpeechEngine } from "../state/speech-engine";
import { createAppStore, type AppStore, type CallVoiceView, type MicrophoneEntry } from "../state/state";
import { OfflineContext, SpeechChoiceContext } from "./context";
import { ConversationSection } from "./conversation-section";
import { MainWindow } from "./main-window";
import { microphoneChoice, MicrophoneSection } from "./microphone-section";
import { DiagnosticsSection, GeneralSection, ReadAloudSection } from "./settings-sections";
import { SettingsSheet } from "./settings-sheet";
import { UpdateSection } from "./update-section";
import { change, englishTranslator, mount, recordingActions, texts, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

const { t } = englishTranslator();

/** Lets promises settle and Preact render what they changed. */
async function settle(): Promise<void> {
  await new Promise((resolve) => setTimeout(resolve, 0));
  change(() => {});
}
const USB: MicrophoneEntry = { id: "usb", name: "USB Mic", isDefault: true };
const HEADSET: MicrophoneEntry = { id: "headset", name: "Headset", isDefault: false };

function select(root: ParentNode, labelledBy: string): HTMLSelectElement {
  return root.querySelector<HTMLSelectElement>(`select[aria-labelledby="${labelledBy}"]`)!;
}

function choose(element: HTMLSelectElement, value: string): void {
  change(() => {
    element.value = value;
    element.dispatchEvent(new Event("change", { bubbles: true }));
  });
}

describe("microphone choice", () => {
  it.each<[string, MicrophoneEntry[] | null, string | null, string[], string, boolean]>([
    ["default device named", [USB, HEADSET], null, ["System default (USB Mic)", "USB Mic", "Headset"], "System default (USB Mic)", false],
    ["no default device in the list", [HEADSET], null, ["System default", "Headset"], "System default", false],
    ["chosen device present", [USB, HEADSET], "headset", ["System default (USB Mic)", "USB Mic", "Headset"], "Headset", false],
    [
      "chosen device not in the fresh list",
      [USB],
      "gone",
      ["System default (USB Mic)", "USB Mic", "The chosen microphone (not connected)"],
      "The chosen microphone (not connected)",
      true,
    ],
    ["list not known yet: nothing is missing", null, "gone", ["System default"], "gone", false],
    [
      "listing failed: only the default, the choice not connected",
      [],
      "gone",
      ["System default", "The chosen microphone (not connected)"],
      "The chosen microphone (not connected)",
      true,
    ],
  ])("%s", (_name, microphones, chosen, options, title, missing) => {
    const choice = microphoneChoice(microphones, chosen, t);
    expect(choice.options.map((o) => o.text)).toEqual(options);
    expect([choice.value, choice.title, choice.missing]).toEqual([chosen ?? "", title, missing]);
  });

  it("lists when shown and again whenever the list gains focus; choosing runs setMicrophone", () => {
    const { actions, calls } = recordingActions();
    const store = createAppStore();
    store.update({ microphones: [USB, HEADSET] });
    mounted = mount(<MicrophoneSection store={store} />, { actions });
    expect(calls).toEqual([["refreshMicrophones"]]);
    const list = select(mounted.container, "settings-microphone-device");
    change(() => list.dispatchEvent(new FocusEvent("focus")));
    expect(calls).toEqual([["refreshMicrophones"], ["refreshMicrophones"]]);
    choose(list, "headset");
    choose(list, "");
    expect(calls.slice(2)).toEqual([
      ["setMicrophone", "headset"],
      ["setMicrophone", null],
    ]);
  });

  it("shows a chosen device that went away as chosen, with the note, until it is back", () => {
    const store = createAppStore();
    store.update({ microphoneId: "usb", microphones: [HEADSET] });
    mounted = mount(<MicrophoneSection store={store} />);
    const list = select(mounted.container, "settings-microphone-device");
    expect([list.value, list.selectedOptions[0]?.textContent]).toEqual(["usb", "The chosen microphone (not connected)"]);
    expect(texts(mounted.container, ".settings-note")).toEqual([
      "It is not connected now, so Ardeno records from the system default. Once it is back, the next start uses it again.",
    ]);
    change(() => store.update({ microphones: [USB, HEADSET] }));
    expect([list.value, list.title]).toEqual(["usb", "USB Mic"]);
    expect(texts(mounted.container, ".settings-note")).toEqual([]);
  });
});

const CALL_HELP = "In the call app, choose “Ardeno voice” as the microphone: the other person then hears my translation read aloud.";

describe("conversation", () => {
  it.each([
    ["online", null, "What I say (microphone) is translated into their language, and what they say (computer audio) into mine."],
    [
      "local",
      { targets: new Set(["es"]) },
      "This computer’s engine recognises English only, so only my English is translated into their language and their speech is not captioned. The online service translates both ways.",
    ],
  ] as const)("on the %s engine the switch turns the mode on and off and says what it does", (_, offline, note) => {
    const store = createAppStore();
    const { actions, calls } = recordingActions();
    mounted = mount(
      <OfflineContext.Provider value={offline}>
        <ConversationSection store={store} />
      </OfflineContext.Provider>,
      { actions },
    );
    const root = mounted.container;
    const box = root.querySelector<HTMLInputElement>(".conversation-switch")!;
    expect(box.checked).toBe(false);
    expect(root.querySelector(".settings-check")?.textContent).toBe("Translate a call both ways");
    // Speaking into the call is offered only once there is a call.
    expect(texts(root, ".settings-note")).toEqual([note]);
    expect(root.querySelector(".speak-into-call-switch")).toBeNull();
    change(() => box.click());
    change(() => store.update({ conversation: true }));
    expect(box.checked).toBe(true);
    expect(texts(root, ".settings-note")).toEqual([note, CALL_HELP]);
    change(() => box.click());
    expect(calls).toEqual([
      ["setConversation", true],
      ["setConversation", false],
    ]);
  });
});

describe("speaking my translation into the call", () => {
  it.each<[string, CallVoiceView, string[]]>([
    ["off", { phase: "off" }, [CALL_HELP]],
    ["being made", { phase: "opening" }, [CALL_HELP]],
    ["ready", { phase: "ready" }, [CALL_HELP, "“Ardeno voice” is ready."]],
    [
      "refused by the sound server",
      { phase: "failed", problem: "permission" },
      [
        CALL_HELP,
        "“Ardeno voice” couldn’t be created: the sound server doesn’t allow it. Your translation is read on your speakers instead.",
      ],
    ],
    [
      "gone",
      { phase: "failed", problem: "ended" },
      [
        CALL_HELP,
        "“Ardeno voice” went away (the sound server restarted, or it was removed). Your translation is read on your speakers instead.",
      ],
    ],
  ])("with the device %s, the switch says where to pick it and how it is", (_, callVoice, notes) => {
    const store = createAppStore();
    store.update({ conversation: true, callVoice });
    const { actions, calls } = recordingActions();
    mounted = mount(<ConversationSection store={store} />, { actions });
    const root = mounted.container;
    const box = root.querySelector<HTMLInputElement>(".speak-into-call-switch")!;
    expect(box.closest("label")?.textContent).toBe("Speak my translation into the call");
    expect(texts(root, ".settings-note").slice(1)).toEqual(notes);
    expect(root.querySelectorAll(".settings-error").length).toBe(callVoice.phase === "failed" ? 1 : 0);
    change(() => box.click());
    expect(calls).toEqual([["setSpeakIntoCall", true]]);
  });
});

describe("sending my own voice too", () => {
  const OWN = "Also send my own voice, quieter";
  const OWN_HELP = "The other person also hears my microphone, at a quarter of its level.";

  it("is offered only while my translation goes into the call, and runs setSendOwnVoice", () => {
    const store = createAppStore();
    store.update({ conversation: true });
    const { actions, calls } = recordingActions();
    mounted = mount(<ConversationSection store={store} />, { actions });
    const root = mounted.container;
    expect(root.querySelector(".own-voice-switch")).toBeNull();
    change(() => store.update({ speakIntoCall: true }));
    const box = root.querySelector<HTMLInputElement>(".own-voice-switch")!;
    expect([box.closest("label")?.textContent, box.checked]).toEqual([OWN, false]);
    expect(texts(root, ".settings-note").at(-1)).toBe(OWN_HELP);
    change(() => box.click());
    change(() => store.update({ sendOwnVoice: true }));
    expect(box.checked).toBe(true);
    change(() => store.update({ speakIntoCall: false }));
    expect(root.querySelector(".own-voice-switch")).toBeNull();
    change(() => store.update({ speakIntoCall: true, conversation: false }));
    expect(root.querySelector(".own-voice-switch")).toBeNull();
    expect(calls).toEqual([["setSendOwnVoice", true]]);
  });

  it("says why my voice could not go in, under its switch", () => {
    const store = createAppStore();
    store.update({ conversation: true, speakIntoCall: true, sendOwnVoice: true, callVoice: { phase: "ready" } });
    store.update({ ownVoice: { phase: "failed", problem: "microphone" } });
    mounted = mount(<ConversationSection store={store} />, { actions: recordingActions().actions });
    const root = mounted.container;
    expect(texts(root, ".settings-error")).toEqual([
      "Your own voice can’t go into “Ardeno voice”: there is no microphone to take it from. Your translation still goes into the call.",
    ]);
    change(() => store.update({ ownVoice: { phase: "on" } }));
    expect(root.querySelectorAll(".settings-error").length).toBe(0);
  });
});

describe("read aloud", () => {
  it("offers every voice in catalogue order, labelled by gender, and runs setVoice", () => {
    const { actions, calls } = recordingActions();
    const store = createAppStore();
    store.update({ voice: "Daniel" });
    mounted = mount(<ReadAloudSection store={store} />, { actions });
    const list = select(mounted.container, "settings-voice");
    const options = [...list.options];
    expect(options.map((o) => o.value)).toEqual(VOICES.map((v) => v.name));
    expect(options.slice(0, 2).map((o) => o.textContent)).toEqual(["Mina · female", "Daniel · male"]);
    expect(options.filter((o) => o.textContent?.endsWith("female")).map((o) => o.value)).toEqual(
      VOICES.filter((v) => v.gender === "female").map((v) => v.name),
    );
    expect(list.value).toBe("Daniel");
    choose(list, "Isla");
    expect(calls).toEqual([["setVoice", "Isla"]]);
  });

  it("shows the pace as a radio group named by its label; clicks and arrow keys run setSpeechPace", () => {
    const { actions, calls } = recordingActions();
    const store = createAppStore();
    store.update({ speechPace: "faster" });
    mounted = mount(<ReadAloudSection store={store} />, { actions });
    const group = mounted.container.querySelector<HTMLElement>('[role="radiogroup"]')!;
    expect(mounted.container.querySelector(`#${group.getAttribute("aria-labelledby")}`)?.textContent).toBe("Pace");
    const radios = [...group.querySelectorAll<HTMLButtonElement>('[role="radio"]')];
    expect(radios.map((r) => [r.textContent, r.getAttribute("aria-checked"), r.tabIndex])).toEqual([
      ["Natural", "false", -1],
      ["A bit faster", "true", 0],
      ["Fast", "false", -1],
    ]);
    radios[2]!.click();
    group.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
    expect(calls).toEqual([
      ["setSpeechPace", "fastest"],
      ["setSpeechPace", "natural"],
    ]);
    expect(texts(mounted.container, ".settings-note")).toEqual([
      "While it speaks, the microphone pauses so the translation isn't captioned again.",
    ]);
  });
});

describe("general", () => {
  it("lists the 19 interface locales in their own names and reloads into the chosen one", () => {
    const { actions, calls } = recordingActions();
    mounted = mount(<GeneralSection />, { actions, translator: englishTranslator("de") });
    const list = select(mounted.container, "settings-interface-language");
    expect([...list.options].map((o) => o.value)).toEqual([...INTERFACE_LOCALES]);
    const names = new Map([...list.options].map((o) => [o.value, o.textContent]));
    expect([names.get("en"), names.get("de"), names.get("ja"), names.get("zh-Hant")]).toEqual(["English", "Deutsch", "日本語", "繁體中文"]);
    expect(list.value).toBe("de");
    choose(list, "zh-Hant");
    choose(list, "de");
    expect(calls).toEqual([["setUiLocale", "zh-Hant"]]);
  });

  it.each<[string, SpeechEngine | null, string[] | null]>([
    ["only one engine exists: no choice", null, null],
    ["the local engine captions", "local", ["true", "false"]],
    ["the online service captions", "online", ["false", "true"]],
  ])("speech engine: %s", (_name, engine, checked) => {
    const { actions, calls } = recordingActions();
    mounted = mount(
      <SpeechChoiceContext.Provider value={engine}>
        <GeneralSection />
      </SpeechChoiceContext.Provider>,
      { actions },
    );
    const radios = [...mounted.container.querySelectorAll<HTMLButtonElement>('.engine-picker [role="radio"]')];
    if (checked === null) {
      expect(radios).toEqual([]);
      return;
    }
    expect(radios.map((r) => r.textContent)).toEqual(["On this computer", "Online service"]);
    expect(radios.map((r) => r.getAttribute("aria-checked"))).toEqual(checked);
    for (const radio of radios) radio.click();
    expect(calls).toEqual([["setSpeechEngine", engine === "local" ? "online" : "local"]]);
  });
});

describe("updates in the sheet", () => {
  it.each([
    [{ phase: "downloading", version: "1.2.3", percent: 42 }, "Downloading Ardeno 1.2.3… 42%", "settings-note", "secondary-button", true],
    [
      { phase: "failed", key: "update.checkFailed" },
      "Couldn’t check for updates. Check the connection and try again.",
      "settings-error",
      "secondary-button",
      false,
    ],
    [{ phase: "ready", version: "1.2.3" }, "Ardeno 1.2.3 is ready to install.", "settings-note", "primary-button", false],
    [{ phase: "portable", version: "1.2.3" }, "Ardeno 1.2.3 is out.", "settings-note", "primary-button", false],
  ] as const)("%o: status line in its colour, the button in its weight", (update, status, statusClass, buttonClass, disabled) => {
    const store = createAppStore();
    store.update({ update });
    mounted = mount(<UpdateSection store={store} />);
    const line = mounted.container.querySelector(".update-status")!;
    expect([line.textContent, line.classList.contains(statusClass)]).toEqual([status, true]);
    const button = mounted.container.querySelector<HTMLButtonElement>(".update-button")!;
    expect([button.classList.contains(buttonClass), button.disabled]).toEqual([true, disabled]);
  });

  it("has no button at all in a development build", () => {
    const store = createAppStore();
    store.update({ update: { phase: "off" } });
    mounted = mount(<UpdateSection store={store} />);
    expect(mounted.container.querySelectorAll("button")).toHaveLength(0);
  });
});

describe("diagnostics", () => {
  it("runs setForceEndpointLoopback with the box's new state", () => {
    const { actions, calls } = recordingActions();
    const store = createAppStore();
    mounted = mount(<DiagnosticsSection store={store} />, { actions });
    const box = mounted.container.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    expect([box.checked, box.parentElement?.textContent]).toEqual([false, "Record the whole output device for computer audio"]);
    change(() => box.click());
    expect(calls).toEqual([["setForceEndpointLoopback", true]]);
  });

  it("says Copied once the log is on the clipboard, and Copy diagnostics again after reopening", async () => {
    const store = createAppStore();
    const button = () => mounted!.container.querySelector<HTMLButtonElement>(".diagnostics-copy")!;
    mounted = mount(<DiagnosticsSection store={store} />);
    expect(button().textContent).toBe("Copy diagnostics");
    change(() => button().click());
    await settle();
    expect(button().textContent).toBe("Copied");
    mounted.unmount();
    mounted = mount(<DiagnosticsSection store={store} />);
    expect(button().textContent).toBe("Copy diagnostics");
  });

  it("keeps Copy diagnostics when the clipboard could not be written", async () => {
    const { actions } = recordingActions();
    const failing = { ...actions, copyDiagnostics: () => Promise.reject(new Error("no clipboard")) };
    mounted = mount(<DiagnosticsSection store={createAppStore()} />, { actions: failing });
    const button = mounted.container.querySelector<HTMLButtonElement>(".diagnostics-copy")!;
    change(() => button.click());
    await settle();
    expect(button.textContent).toBe("Copy diagnostics");
  });
});

describe("the sheet", () => {
  function openWindow(store: AppStore, locale = "en") {
    const { actions, calls } = recordingActions();
    // The settings button and the close paths really open and close it here.
    const real = new Proxy(actions, {
      get: (target, name, receiver) =>
        name === "openSettings" ? (open: boolean) => store.update({ settingsOpen: open }) : Reflect.get(target, name, receiver),
    });
    mounted = mount(<MainWindow store={store} settingsSheet={SettingsSheet} />, { actions: real, translator: englishTranslator(locale) });
    const gear = mounted.container.querySelector<HTMLButtonElement>(".settings-button")!;
    gear.focus();
    change(() => gear.click());
    return { calls, gear, sheet: () => mounted!.container.querySelector<HTMLElement>(".sheet") };
  }

  it("is a modal dialog named by its title, with the eight sections in order", () => {
    mounted = mount(<SettingsSheet store={createAppStore()} />);
    const dialog = mounted.container.querySelector<HTMLElement>('[role="dialog"]')!;
    expect(dialog.getAttribute("aria-modal")).toBe("true");
    expect(document.getElementById(dialog.getAttribute("aria-labelledby")!)?.textContent).toBe("Settings");
    expect(texts(dialog, "section > h3")).toEqual([
      "Microphone",
      "Conversation",
      "Read aloud",
      "Captions",
      "Global shortcuts",
      "General",
      "Updates",
      "Diagnostics",
    ]);
  });

  it("closes by its button, the backdrop and Escape, but not by a click inside", () => {
    const { actions, calls } = recordingActions();
    mounted = mount(<SettingsSheet store={createAppStore()} />, { actions });
    const root = mounted.container;
    root.querySelector<HTMLElement>(".sheet")!.click();
    root.querySelector<HTMLElement>(".settings-section")!.click();
    expect(calls.filter(([name]) => name === "openSettings")).toEqual([]);
    root.querySelector<HTMLButtonElement>(".sheet-close")!.click();
    root.querySelector<HTMLElement>(".sheet-backdrop")!.click();
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(calls.filter(([name]) => name === "openSettings")).toEqual([
      ["openSettings", false],
      ["openSettings", false],
      ["openSettings", false],
    ]);
  });

  it("takes the focus when it opens and gives it back to the settings button when it closes", () => {
    const store = createAppStore();
    const { gear, sheet } = openWindow(store);
    expect(document.activeElement).toBe(sheet());
    change(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(sheet()).toBeNull();
    expect(document.activeElement).toBe(gear);
  });

  it("keeps Tab and Shift+Tab inside while open, and pulls focus on the window behind back in", () => {
    const store = createAppStore();
    store.update({ update: { phase: "upToDate", checkedAtMs: 0 } });
    const { gear, sheet } = openWindow(store);
    const dialog = sheet()!;
    const close = dialog.querySelector<HTMLButtonElement>(".sheet-close")!;
    const copy = dialog.querySelector<HTMLButtonElement>(".diagnostics-copy")!;
    const tab = (shiftKey: boolean) => {
      const event = new KeyboardEvent("keydown", { key: "Tab", shiftKey, bubbles: true, cancelable: true });
      document.activeElement!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    // From the dialog itself, backwards: the last stop.
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(copy);
    expect(tab(false)).toBe(true);
    expect(document.activeElement).toBe(close);
    expect(tab(true)).toBe(true);
    expect(document.activeElement).toBe(copy);
    // In the middle the browser moves on by itself.
    dialog.querySelector<HTMLSelectElement>("select")!.focus();
    expect(tab(false)).toBe(false);
    change(() => gear.focus());
    expect(dialog.contains(document.activeElement)).toBe(true);
    // The clipboard's hidden text area outside the window keeps the focus it needs to copy.
    const area = document.createElement("textarea");
    document.body.append(area);
    change(() => area.focus());
    expect(document.activeElement).toBe(area);
    area.remove();
  });

  it("lays out right to left in Arabic, its arrows following the reading order", () => {
    const store = createAppStore();
    const { calls, sheet } = openWindow(store, "ar");
    const dialog = sheet()!;
    expect(dialog.closest("[dir]")?.getAttribute("dir")).toBe("rtl");
    const pace = dialog.querySelector<HTMLElement>(".pace-picker")!;
    pace.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowLeft", bubbles: true }));
    expect(calls.filter(([name]) => name === "setSpeechPace")).toEqual([["setSpeechPace", "faster"]]);
  });
});
