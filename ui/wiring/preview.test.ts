// Tests of the preview mode.
import { describe, expect, it } from "vitest";
import { ManualClock } from "../testing/manual-clock";
import { createAppStore } from "../state/state";
import { loadTranslator } from "../i18n/translator";
import { DEMO_ROW_INTERVAL_MS, DEMO_ROWS_KEPT, createPreviewActions, runPreview } from "./preview";

async function preview(search: string, languages: string[] = ["en-US"]) {
  const store = createAppStore();
  const clock = new ManualClock();
  const reloads: string[] = [];
  const { actions, translator, speechChoice } = await runPreview(store, {
    search,
    systemLanguages: languages,
    loadTranslator: (locale) => loadTranslator(locale),
    timers: clock,
    reloadWithLocale: (locale) => void reloads.push(locale),
  });
  return { store, clock, reloads, actions, translator, speechChoice };
}

describe("preview mode", () => {
  it("starts on both sources into Simplified Chinese, idle", async () => {
    const { store, translator } = await preview("");
    expect([store.get().source, store.get().target, store.get().session.kind]).toEqual(["both", "zh-Hans", "idle"]);
    expect(translator.locale).toBe("en");
  });

  it.each([
    ["?lang=ar", ["en-US"], "ar"],
    ["?lang=pt-PT", ["en-US"], "pt-BR"],
    ["?lang=english", ["de-AT"], "de"],
    ["", ["ja-JP"], "ja"],
  ])("%s with the system languages %j gives the locale %s", async (search, languages, locale) => {
    const { translator } = await preview(search, languages);
    expect(translator.locale).toBe(locale);
  });

  it("the demo appends a sample row every 1800 ms on alternating lanes, with a draft on the other lane", async () => {
    const { store, clock } = await preview("?demo");
    expect(store.get().session).toEqual({ kind: "live", startedAtMs: clock.now(), heardAudio: true });
    expect(store.get().rows).toEqual([]);
    clock.advance(DEMO_ROW_INTERVAL_MS - 1);
    expect(store.get().rows).toEqual([]);
    clock.advance(1);
    clock.advance(DEMO_ROW_INTERVAL_MS * 4);
    const rows = store.get().rows;
    expect(rows.map((r) => [r.id, r.lane])).toEqual([
      ["demo-1", "microphone"],
      ["demo-2", "system"],
      ["demo-3", "microphone"],
      ["demo-4", "system"],
      ["demo-5", "microphone"],
    ]);
    expect(rows[4]!.original).toBe(rows[0]!.original);
    expect(rows.every((r) => r.translation !== null && r.translation !== "" && r.original !== "")).toBe(true);
    expect(store.get().drafts.map((d) => d.lane)).toEqual(["system"]);
  });

  it("keeps the last 50 rows, and stop ends the demo", async () => {
    const { store, clock, actions } = await preview("?demo");
    clock.advance(DEMO_ROW_INTERVAL_MS * 60);
    expect(store.get().rows).toHaveLength(DEMO_ROWS_KEPT);
    expect(store.get().rows[0]!.id).toBe("demo-11");
    actions.stop();
    expect(store.get().session.kind).toBe("idle");
    expect(store.get().drafts).toEqual([]);
    clock.advance(DEMO_ROW_INTERVAL_MS * 5);
    expect(store.get().rows.at(-1)!.id).toBe("demo-60");
  });

  it("query parameters shape the first view", async () => {
    const { store } = await preview("?demo&read&settings&mic=missing&update=store&notice=error");
    const state = store.get();
    expect([state.readAloud, state.speaking, state.settingsOpen, state.microphoneId, state.update]).toEqual([
      true,
      true,
      true,
      "unplugged-usb",
      { phase: "store" },
    ]);
    expect(state.notices.map((n) => [n.id, n.level, n.action])).toEqual([["session", "error", "retry"]]);
  });

  it.each([
    ["", null],
    ["?engine=local", "local"],
    ["?engine=online", "online"],
    ["?engine=cloud", null],
  ])("%s shows the engine choice with %s in use", async (search, engine) => {
    expect((await preview(search)).speechChoice).toBe(engine);
  });

  it("simulated actions write their own field only", () => {
    const store = createAppStore();
    const clock = new ManualClock();
    const reloads: string[] = [];
    const actions = createPreviewActions({ store, timers: clock, reloadWithLocale: (l) => void reloads.push(l) });
    actions.setReadAloud(true);
    expect([store.get().readAloud, store.get().speaking]).toEqual([true, false]);
    actions.toggleOverlay();
    actions.toggleOverlay();
    actions.toggleOverlay();
    expect(store.get().overlayOpen).toBe(true);
    actions.refreshMicrophones();
    expect(store.get().microphones?.map((m) => m.isDefault)).toEqual([true, false]);
    actions.checkForUpdates();
    expect(store.get().update).toEqual({ phase: "upToDate", checkedAtMs: clock.now() });
    actions.setUiLocale("de");
    expect(reloads).toEqual(["de"]);
  });
});
