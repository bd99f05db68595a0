// The main window with 400 caption rows in "both"; `window.measureDraftUpdates` times one draft
// update at a time, from the store update to the laid-out page.
import { options, render } from "preact";
import { createAppStore, type CaptionRow } from "../../../ui/state/state";
import { loadTranslator } from "../../../ui/i18n/translator";
import { MainPage } from "../../../ui/views/main-window";
import { createPreviewActions } from "../../../ui/wiring/preview";
import { systemTimers } from "../../../ui/state/timers";

// Render synchronously inside the store update, so one measurement covers the whole update.
options.debounceRendering = (callback) => callback();

const ORIGINALS = [
  "Good morning, everyone, and thank you for joining us today.",
  "Let's start with a quick look at last quarter's results.",
  "Sales grew by twelve percent, mostly in the new markets.",
  "Please hold your questions until the end of the presentation.",
];
const TRANSLATIONS = [
  "大家早上好，感谢各位今天的参与。",
  "我们先快速回顾一下上个季度的业绩。",
  "销售额增长了百分之十二，主要来自新市场。",
  "请把问题留到演示结束后再提。",
];

const rows: CaptionRow[] = Array.from({ length: 400 }, (_, i) => ({
  id: `row-${i}`,
  lane: i % 2 === 0 ? "microphone" : "system",
  original: ORIGINALS[i % 4]!,
  translation: TRANSLATIONS[i % 4]!,
}));

const store = createAppStore();
const query = new URLSearchParams(location.search);
store.update({
  source: (query.get("source") as "both" | "room" | null) ?? "both",
  target: "zh-Hans",
  session: { kind: "live", startedAtMs: Date.now(), heardAudio: true },
  rows,
});

const translator = await loadTranslator("en");
const actions = createPreviewActions({ store, timers: systemTimers(), reloadWithLocale: () => {} });
render(<MainPage store={store} actions={actions} translator={translator} />, document.getElementById("app")!);

const WORDS = "we expect the next quarter to be even stronger than the last one".split(" ");
const HANZI = "我们预计下个季度会比上个季度更加强劲".split("");

function draftAt(step: number) {
  const words = (step % WORDS.length) + 1;
  const chars = (step % HANZI.length) + 1;
  return {
    lane: "microphone" as const,
    originalStable: WORDS.slice(0, Math.max(0, words - 2)).join(" ") + " ",
    originalTail: WORDS.slice(Math.max(0, words - 2), words).join(" "),
    translationStable: HANZI.slice(0, Math.max(0, chars - 3)).join(""),
    translationTail: HANZI.slice(Math.max(0, chars - 3), chars).join(""),
  };
}

const stage = document.querySelector<HTMLElement>(".stage")!;

(window as unknown as { measureDraftUpdates(n: number, label: string): Promise<number[]> }).measureDraftUpdates = async (n, label) => {
  const times: number[] = [];
  for (let i = 0; i < n; i++) {
    // Each update in a task of its own after a painted frame, as drafts arrive between frames;
    // the mark lets the trace find the task and its thread time.
    await new Promise((resolve) => requestAnimationFrame(resolve));
    await new Promise<void>((resolve) =>
      setTimeout(() => {
        performance.mark(`${label}-${i}`);
        const t0 = performance.now();
        store.update({ drafts: [draftAt(i)] });
        void document.body.getBoundingClientRect(); // style and layout of the change
        times.push(performance.now() - t0);
        resolve();
      }, 0),
    );
  }
  return times;
};

(window as unknown as { benchReady: { rows: number; atBottom: boolean } }).benchReady = {
  rows: document.querySelectorAll(".row:not(.draft)").length,
  atBottom: stage.scrollHeight - stage.scrollTop - stage.clientHeight < 1,
};
