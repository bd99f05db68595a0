// The subtitle window's page: its own store fed by snapshots, the shared caption view in the main
// window's language, and the mouse: drag to move, drag a border to resize, double click to close.
import type { JSX } from "preact";
import { render } from "preact";
import { useRef } from "preact/hooks";
import { normaliseLocale, textDirection, DEFAULT_LOCALE, type InterfaceLocale } from "../i18n/locales";
import type { NativeShell } from "../host/native";
import { hostButton } from "../host/native";
import { createOverlayStore, type AppStore } from "../state/state";
import type { Translator } from "../i18n/translator";
import { CaptionView } from "../views/caption-view";
import { captionStyleVars } from "../views/caption-style-vars";
import { useSelected } from "../views/use-selected";
import { ActionsContext, I18nContext } from "../views/context";
import type { Actions } from "../views/actions";
import { onOverlayState } from "./bridge";
import { cursorAt, grabDue, pressIntent, type PressIntent } from "./pointer";
import { OVERLAY_LABEL, type OverlaySnapshot } from "./snapshot";

export interface OverlayPageEnv {
  /** The element with id "app". */
  root: HTMLElement;
  document: Document;
  host: Pick<NativeShell, "emitTo" | "listen"> & { window: Pick<NativeShell["window"], "startDragging" | "startResizing" | "close"> };
  loadTranslator(locale: InterfaceLocale): Promise<Translator>;
}

const nothing = () => {};

/** Every action does nothing: nothing shown in the subtitle window can start, stop or change anything. */
export const OVERLAY_ACTIONS: Actions = {
  start: nothing,
  stop: nothing,
  setSource: nothing,
  setTarget: nothing,
  setSpoken: nothing,
  setConversation: nothing,
  setTheirLanguage: nothing,
  setSpeakIntoCall: nothing,
  setSendOwnVoice: nothing,
  setShowOriginal: nothing,
  setFontSize: nothing,
  setReadAloud: nothing,
  setVoice: nothing,
  setSpeechPace: nothing,
  toggleOverlay: nothing,
  setOverlayLocked: nothing,
  setCaptionStyle: nothing,
  applyCaptionPreset: nothing,
  setAnnounceCaptions: nothing,
  setShortcutsEnabled: nothing,
  setShortcut: nothing,
  saveTranscript: async () => {},
  copyTranscript: async () => {},
  openSettings: nothing,
  dismissNotice: nothing,
  runNoticeAction: nothing,
  setUiLocale: nothing,
  setSpeechEngine: nothing,
  copyDiagnostics: () => Promise.resolve(),
  setForceEndpointLoopback: nothing,
  setMicrophone: nothing,
  setCaptureApp: nothing,
  refreshMicrophones: nothing,
  checkForUpdates: nothing,
  restartToUpdate: nothing,
  downloadUpdate: nothing,
};

interface RootProps {
  store: AppStore;
  locale: string;
  host: OverlayPageEnv["host"];
}

function OverlayRoot({ store, locale, host }: RootProps): JSX.Element {
  // The press waiting for the mouse to move before its grab starts.
  const pending = useRef<{ x: number; y: number; button: number; intent: PressIntent } | null>(null);
  const style = useSelected(store, (s) => s.captionStyle);

  const onMouseDown = (event: MouseEvent) => {
    const root = event.currentTarget as HTMLElement;
    const intent = pressIntent(
      { button: event.button, detail: event.detail, x: event.clientX, y: event.clientY },
      root.clientWidth,
      root.clientHeight,
    );
    pending.current = null;
    if (intent.kind === "none") return;
    // No text selection or focus change from a press that may become a grab.
    event.preventDefault();
    pending.current = { x: event.clientX, y: event.clientY, button: hostButton(event.button), intent };
  };
  const onMouseMove = (event: MouseEvent) => {
    const root = event.currentTarget as HTMLElement;
    const press = pending.current;
    if (press && (event.buttons & 1) === 0) pending.current = null;
    if (pending.current && press && grabDue(press, { x: event.clientX, y: event.clientY })) {
      pending.current = null;
      // The host continues the original press (its button, place and time) into the grab.
      const grab =
        press.intent.kind === "resize"
          ? host.window.startResizing(OVERLAY_LABEL, press.intent.edge, press.button)
          : host.window.startDragging(OVERLAY_LABEL, press.button);
      grab.catch(nothing);
      return;
    }
    root.style.cursor = cursorAt(event.clientX, event.clientY, root.clientWidth, root.clientHeight) ?? "";
  };
  return (
    <div
      class="overlay-root"
      dir={textDirection(locale)}
      style={captionStyleVars(style)}
      onMouseDown={onMouseDown}
      onMouseMove={onMouseMove}
      onMouseUp={() => (pending.current = null)}
      onDblClick={() => void host.window.close(OVERLAY_LABEL).catch(nothing)}
    >
      <CaptionView store={store} />
    </div>
  );
}

/** Starts the page; returns the means to stop listening (for tests). */
export function startOverlayPage(env: OverlayPageEnv): () => void {
  const store = createOverlayStore();
  let locale: string | null = null;

  const show = async (snapshot: OverlaySnapshot) => {
    if (snapshot.locale !== locale) {
      locale = snapshot.locale;
      const wanted = snapshot.locale;
      const translator = await env.loadTranslator(normaliseLocale(wanted) ?? DEFAULT_LOCALE);
      // A later snapshot in another language got here first.
      if (locale !== wanted) return;
      env.document.documentElement.lang = wanted;
      render(
        <ActionsContext.Provider value={OVERLAY_ACTIONS}>
          <I18nContext.Provider value={translator}>
            <OverlayRoot store={store} locale={wanted} host={env.host} />
          </I18nContext.Provider>
        </ActionsContext.Provider>,
        env.root,
      );
    }
    const { rows, drafts, showOriginal, fontSize, source, session, style } = snapshot;
    store.update({ rows, drafts, showOriginal, fontSize, source, session, captionStyle: style });
  };

  return onOverlayState(env.host, (snapshot) => {
    show(snapshot).catch((error: unknown) => {
      console.error("subtitle window:", error);
    });
  });
}
