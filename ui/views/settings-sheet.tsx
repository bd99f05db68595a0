// The settings sheet over the main window: a modal with its eight sections. Focus moves into it
// when it opens, stays inside while it is open and goes back to the settings button afterwards;
// the close button, the backdrop and Escape close it.
import type { JSX } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { Icon } from "../icons/icons";
import type { AppStore } from "../state/state";
import { useActions, useI18n } from "./context";
import { MicrophoneSection } from "./microphone-section";
import { DiagnosticsSection, GeneralSection, ReadAloudSection } from "./settings-sections";
import { CaptionStyleSection } from "./caption-style-section";
import { ConversationSection } from "./conversation-section";
import { ShortcutsSection } from "./shortcuts-section";
import { UpdateSection } from "./update-section";

const FOCUSABLE = "button, select, input, textarea, a[href], [tabindex]";

/** The elements Tab reaches inside `root`, in order. */
function tabStops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.tabIndex >= 0 && !(el as HTMLButtonElement).disabled);
}

export function SettingsSheet({ store }: { store: AppStore }): JSX.Element {
  const actions = useActions();
  const { t } = useI18n();
  const sheet = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const dialog = sheet.current!;
    const opener = dialog.ownerDocument.activeElement;
    // A sheet taller than the window would otherwise open scrolled past its top margin.
    dialog.focus({ preventScroll: true });
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        actions.openSettings(false);
      }
    };
    const doc = dialog.ownerDocument;
    // Focus that lands on the window's controls behind the sheet is brought back in. Elements
    // outside the window's root are left alone: copying puts a hidden text area there for a moment.
    const behind = dialog.parentElement?.closest(".app") ?? null;
    const onFocusIn = (event: FocusEvent) => {
      const target = event.target;
      if (target instanceof Node && behind?.contains(target) && !dialog.contains(target)) dialog.focus({ preventScroll: true });
    };
    doc.addEventListener("keydown", onKey);
    doc.addEventListener("focusin", onFocusIn);
    return () => {
      doc.removeEventListener("keydown", onKey);
      doc.removeEventListener("focusin", onFocusIn);
      const back =
        opener instanceof HTMLElement && opener !== doc.body && opener.isConnected
          ? opener
          : doc.querySelector<HTMLElement>(".settings-button");
      back?.focus();
    };
  }, [actions]);

  // Tab from the last stop goes to the first, Shift+Tab from the first (or the dialog) to the last.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab") return;
    const dialog = sheet.current!;
    const stops = tabStops(dialog);
    const first = stops[0];
    const last = stops[stops.length - 1];
    if (!first || !last) return;
    const active = dialog.ownerDocument.activeElement;
    if (event.shiftKey && (active === first || active === dialog)) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && active === last) {
      event.preventDefault();
      first.focus();
    }
  };

  return (
    <div class="sheet-backdrop" onClick={(event) => event.target === event.currentTarget && actions.openSettings(false)}>
      <div class="sheet" role="dialog" aria-modal="true" aria-labelledby="settings-title" tabIndex={-1} ref={sheet} onKeyDown={onKeyDown}>
        <header class="sheet-header">
          <h2 id="settings-title">{t("action.settings")}</h2>
          <button
            type="button"
            class="icon-button sheet-close"
            title={t("action.close")}
            aria-label={t("action.close")}
            onClick={() => actions.openSettings(false)}
          >
            <Icon name="close" />
          </button>
        </header>
        <MicrophoneSection store={store} />
        <ConversationSection store={store} />
        <ReadAloudSection store={store} />
        <CaptionStyleSection store={store} />
        <ShortcutsSection store={store} />
        <GeneralSection />
        <UpdateSection store={store} />
        <DiagnosticsSection store={store} />
      </div>
    </div>
  );
}
