// The preview mode: the whole main window outside the host, on simulated actions and sample
// captions, for working on the interface alone (and for the page tests).
import { CAPTION_PRESETS, PRESETS, type CaptionPreset } from "../state/caption-style";
import { negotiateLocale, type InterfaceLocale } from "../i18n/locales";
import { dismissNotices } from "../state/notices";
import type { AppStore, CaptionDraft, CaptionRow, Lane, MicrophoneEntry } from "../state/state";
import type { TimerHandle, Timers } from "../state/timers";
import type { Translator } from "../i18n/translator";
import type { Actions } from "../views/actions";
import type { PreviewResult } from "./boot";

export const DEMO_ROW_INTERVAL_MS = 1800;
export const DEMO_ROWS_KEPT = 50;

const SAMPLE_ROWS: readonly Omit<CaptionRow, "id">[] = [
  {
    lane: "microphone",
    original: "Good morning, everyone, and thank you for joining us today.",
    translation: "大家早上好，感谢各位今天的参与。",
    target: "zh-Hans",
  },
  {
    lane: "system",
    original: "Let's start with a quick look at last quarter's results.",
    translation: "我们先快速回顾一下上个季度的业绩。",
    target: "zh-Hans",
  },
  {
    lane: "microphone",
    original: "Sales grew by twelve percent, mostly in the new markets.",
    translation: "销售额增长了百分之十二，主要来自新市场。",
    target: "zh-Hans",
  },
  {
    lane: "system",
    original: "Please hold your questions until the end of the presentation.",
    translation: "请把问题留到演示结束后再提。",
    target: "zh-Hans",
  },
];

const SAMPLE_DRAFT: Omit<CaptionDraft, "lane"> = {
  originalStable: "We expect the next quarter ",
  originalTail: "to be even stronger",
  translationStable: "我们预计下个季度",
  translationTail: "会更加强劲",
};

const SAMPLE_MICROPHONES: readonly MicrophoneEntry[] = [
  { id: "built-in", name: "Built-in Microphone", isDefault: true },
  { id: "usb-headset", name: "USB Headset", isDefault: false },
];

const otherLane = (lane: Lane): Lane => (lane === "microphone" ? "system" : "microphone");

export interface PreviewDeps {
  store: AppStore;
  timers: Timers;
  /** Reloads the page with the query parameter "lang" set to the locale. */
  reloadWithLocale(locale: string): void;
}

/** Simulated actions: the demo session appends one sample row every 1800 ms. */
export function createPreviewActions({ store, timers, reloadWithLocale }: PreviewDeps): Actions {
  let timer: TimerHandle | null = null;
  let count = 0;

  const tick = () => {
    count += 1;
    const sample = SAMPLE_ROWS[(count - 1) % SAMPLE_ROWS.length]!;
    const row: CaptionRow = { id: `demo-${count}`, ...sample };
    store.update((s) => ({
      rows: [...s.rows, row].slice(-DEMO_ROWS_KEPT),
      drafts: [{ lane: otherLane(row.lane), ...SAMPLE_DRAFT }],
    }));
    timer = timers.after(DEMO_ROW_INTERVAL_MS, tick);
  };

  const nothing = () => {};

  return {
    start() {
      timer?.cancel();
      store.update({
        session: { kind: "live", startedAtMs: timers.now(), heardAudio: true },
        rows: [],
        drafts: [],
      });
      timer = timers.after(DEMO_ROW_INTERVAL_MS, tick);
    },
    stop() {
      timer?.cancel();
      timer = null;
      store.update({ session: { kind: "idle" }, drafts: [] });
    },
    setSource: (source) => store.update({ source }),
    setTarget: (target) => store.update({ target }),
    setSpoken: (spoken) => store.update({ spoken }),
    setConversation: (conversation) => store.update({ conversation }),
    setTheirLanguage: (theirLanguage) => store.update({ theirLanguage }),
    setSpeakIntoCall: (speakIntoCall) => store.update({ speakIntoCall }),
    setSendOwnVoice: (sendOwnVoice) => store.update({ sendOwnVoice }),
    setShowOriginal: (showOriginal) => store.update({ showOriginal }),
    setFontSize: (fontSize) => store.update({ fontSize }),
    setReadAloud: (on) => store.update((s) => ({ readAloud: on, speaking: on && s.session.kind !== "idle" })),
    setVoice: (voice) => store.update({ voice }),
    setSpeechPace: (speechPace) => store.update({ speechPace }),
    toggleOverlay: () => store.update((s) => ({ overlayOpen: !s.overlayOpen })),
    setOverlayLocked: (overlayLocked) => store.update({ overlayLocked }),
    setCaptionStyle: (patch) => store.update((s) => ({ captionStyle: { ...s.captionStyle, ...patch } })),
    applyCaptionPreset: (preset) => store.update({ fontSize: PRESETS[preset].fontSize, captionStyle: PRESETS[preset].style }),
    setAnnounceCaptions: (announceCaptions) => store.update({ announceCaptions }),
    setShortcutsEnabled: (enabled) => store.update((s) => ({ shortcuts: { ...s.shortcuts, enabled } })),
    setShortcut: (action, keys) => store.update((s) => ({ shortcuts: { ...s.shortcuts, keys: { ...s.shortcuts.keys, [action]: keys } } })),
    openSettings: (settingsOpen) => store.update({ settingsOpen }),
    dismissNotice: (id) => dismissNotices(store, id),
    runNoticeAction: nothing,
    setUiLocale: (locale) => reloadWithLocale(locale),
    setSpeechEngine: nothing,
    copyDiagnostics: async () => {},
    saveTranscript: async () => {},
    copyTranscript: async () => {},
    setForceEndpointLoopback: (forceEndpointLoopback) => store.update({ forceEndpointLoopback }),
    setMicrophone: (microphoneId) => store.update({ microphoneId }),
    setCaptureApp: (captureApp) => store.update({ captureApp }),
    refreshMicrophones: () => store.update({ microphones: SAMPLE_MICROPHONES }),
    checkForUpdates: () => store.update({ update: { phase: "upToDate", checkedAtMs: timers.now() } }),
    restartToUpdate: nothing,
    downloadUpdate: nothing,
  };
}

/**
 * The first view from the page's query: "demo" starts the simulation, "read" turns read-aloud
 * on, "settings" opens the settings, "mic=missing" chooses a microphone that is not connected,
 * "update=store" sets the update phase "store", "notice=error" shows a sample error notice, and
 * "style=yellowOnBlack" (or another preset's name) sets that caption style.
 */
export function applyPreviewQuery(query: URLSearchParams, store: AppStore, actions: Actions): void {
  store.update({ source: "both", target: "zh-Hans" });
  if (query.has("demo")) actions.start();
  if (query.has("read")) actions.setReadAloud(true);
  if (query.has("settings")) actions.openSettings(true);
  if (query.get("mic") === "missing") store.update({ microphoneId: "unplugged-usb" });
  if (query.get("update") === "store") store.update({ update: { phase: "store" } });
  const preset = query.get("style");
  if (CAPTION_PRESETS.includes(preset as CaptionPreset)) actions.applyCaptionPreset(preset as CaptionPreset);
  if (query.get("notice") === "error") {
    store.update({
      notices: [
        {
          id: "session",
          level: "error",
          key: "notice.reconnectFailed",
          detail: "The speech service closed the connection.",
          code: "1011",
          action: "retry",
        },
      ],
    });
  }
}

export interface PreviewEnv {
  /** The page address's query, "?lang=ar&demo" for example. */
  search: string;
  systemLanguages: readonly string[];
  loadTranslator(locale: InterfaceLocale): Promise<Translator>;
  timers: Timers;
  reloadWithLocale(locale: string): void;
}

/** The preview mode: locale from "lang", simulated actions, and the first view from the query. */
export async function runPreview(store: AppStore, env: PreviewEnv): Promise<PreviewResult> {
  const query = new URLSearchParams(env.search);
  const locale = negotiateLocale(query.get("lang"), env.systemLanguages);
  const translator = await env.loadTranslator(locale);
  const actions = createPreviewActions({ store, timers: env.timers, reloadWithLocale: env.reloadWithLocale });
  applyPreviewQuery(query, store, actions);
  // "engine=local" or "engine=online" shows the choice between the two engines, that one in use.
  const engine = query.get("engine");
  return { actions, translator, speechChoice: engine === "local" || engine === "online" ? engine : null };
}
