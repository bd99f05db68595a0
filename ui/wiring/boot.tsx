// The boot of the main page: the store first; outside the host the preview mode; inside it the
// controller, the first render and only then the window; any failure shows the failure screen.
import { render } from "preact";
import type { NativeShell } from "../host/native";
import { MAIN_WINDOW_LABEL } from "../host/bridge";
import { createAppStore, type AppStore } from "../state/state";
import type { Translator } from "../i18n/translator";
import type { OfflineSpeech } from "../state/offline-speech";
import type { SpeechEngine } from "../state/speech-engine";
import { MainPage, type SettingsSheetComponent } from "../views/main-window";
import { markAfterNextPaint, markStart } from "../host/start-marks";
import { adoptKeptScreen, drawnScreen } from "./kept-screen";
import { afterNextFrame } from "./next-frame";
import type { Actions } from "../views/actions";

/** What `startController` yields. */
export interface StartupResult {
  actions: Actions;
  translator: Translator;
  /** Shows the main window, which the host creates hidden. */
  ready(): Promise<void>;
  /**
   * Work no first screen needs, started once the window is shown; it reports its own failures and
   * ends (when it returns a promise) once that work is in place, with the parts it loaded.
   */
  afterShown?(): void | Promise<LaterParts | void>;
}

/** What the page gets once the rest of its code has loaded. */
export interface LaterParts {
  settingsSheet?: SettingsSheetComponent;
}

export interface PreviewResult {
  actions: Actions;
  translator: Translator;
  /** The local engine's abilities while it captions. */
  offline?: OfflineSpeech | null;
  /** The engine in use when the user may choose another. */
  speechChoice?: SpeechEngine | null;
  settingsSheet?: SettingsSheetComponent;
}

export interface BootEnv {
  /** The element with id "app". */
  root: HTMLElement;
  document: Document;
  /** The host's page interface; null outside the host. */
  shell: NativeShell | null;
  /**
   * Inside the host: the key of what this start's first screen is drawn from (see kept-screen);
   * null when no screen kept from an earlier start may stand, as after a crash.
   */
  keptScreenKey?: string | null;
  /**
   * Loads the wiring and runs the controller's start. `fail` shows the failure screen, for a
   * failure after the first screen (the engine code that loads once the window is shown).
   */
  startController(store: AppStore, shell: NativeShell, fail: (error: unknown) => void): Promise<StartupResult>;
  preview(store: AppStore): Promise<PreviewResult>;
  writeClipboard(text: string): Promise<void>;
  settingsSheet?: SettingsSheetComponent;
  /**
   * Runs once the main window is shown (inside the host) or the preview is rendered: the place
   * for page work that would only delay the first paint. Its failures are its own to report.
   */
  afterShown?(shell: NativeShell | null): void;
}

export async function boot(env: BootEnv): Promise<void> {
  const store = createAppStore();
  const { shell } = env;
  const keptKey = shell ? (env.keptScreenKey ?? null) : null;
  // The screen the last start drew, on screen while this one's code starts.
  const kept = shell ? adoptKeptScreen(env.root, keptKey) : null;
  if (shell && kept !== null) {
    void shell.window.show(MAIN_WINDOW_LABEL).catch(() => {});
    await afterNextFrame(200);
    markStart("kept screen drawn");
  }
  let started: PreviewResult & Partial<Pick<StartupResult, "ready" | "afterShown">>;
  let startedFully = () => {};
  // Nothing opens it before the rest of the page is there, so inside the host it comes with that.
  let settingsSheet: SettingsSheetComponent | undefined;
  let failed = false;
  const fail = async (error: unknown) => {
    failed = true;
    const details = failureDetails(error);
    showFailureScreen(env.root, details, env.writeClipboard);
    if (shell) {
      await shell.invoke("dev_log", { line: `boot failed: ${details}` }).catch(() => {});
      await shell.window.show(MAIN_WINDOW_LABEL).catch(() => {});
    }
  };
  try {
    started = shell ? await env.startController(store, shell, (error) => void fail(error)) : await env.preview(store);
    settingsSheet = started.settingsSheet ?? env.settingsSheet;
    markStart("controller ready");
    env.document.documentElement.lang = started.translator.locale;
    const page = (starting: boolean) => (
      <MainPage
        store={store}
        actions={started.actions}
        translator={started.translator}
        offline={started.offline ?? null}
        speechChoice={started.speechChoice ?? null}
        settingsSheet={settingsSheet}
        starting={starting}
      />
    );
    // Inside the host the rest of the page comes once the window is on screen.
    render(page(!!shell), env.root);
    startedFully = () => render(page(false), env.root);
    markStart("first render");
    // The window is asked for before the first layout: the host maps it while the page works out
    // its first styles and looks up its fonts, which take longer, so the first frame can follow
    // the map at once.
    const shown = started.ready?.();
    if (shown) void env.root.offsetHeight;
    const drawn = shell && keptKey !== null ? drawnScreen(env.document, env.root) : null;
    // Only the start-up bench reads it: no one else's start waits on an extra frame callback.
    if (shell?.traceStart) markAfterNextPaint("first paint");
    await shown;
    markStart("ready");
    // For the next start, unless it is what this one showed already.
    if (shell && drawn !== null && drawn.markup !== kept)
      void shell.invoke("first_screen_keep", { key: keptKey, ...drawn }).catch(() => {});
  } catch (error) {
    await fail(error);
    return;
  }
  const later = await started.afterShown?.();
  if (later?.settingsSheet) settingsSheet = later.settingsSheet;
  if (!failed) startedFully();
  env.afterShown?.(shell);
}

/** An error object's type name, ": ", its message, a line feed and its stack; else the value as text. */
export function failureDetails(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}\n${error.stack ?? ""}`;
  return String(error);
}

/** Replaces the page with the failure screen; its texts are fixed English on purpose. */
export function showFailureScreen(root: HTMLElement, details: string, writeClipboard: (text: string) => Promise<void>): void {
  render(null, root);
  root.replaceChildren();
  const doc = root.ownerDocument;
  const block = doc.createElement("div");
  block.className = "boot-failure";
  const heading = doc.createElement("h1");
  heading.textContent = "Ardeno could not start";
  const pre = doc.createElement("pre");
  pre.textContent = details;
  const copy = doc.createElement("button");
  copy.type = "button";
  copy.className = "secondary-button";
  copy.textContent = "Copy details";
  copy.addEventListener("click", () => {
    writeClipboard(details).catch(() => {});
  });
  block.append(heading, pre, copy);
  root.append(block);
}
