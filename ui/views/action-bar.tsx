// The footer: display tools and the Start/Stop button.
import type { ComponentChildren, JSX } from "preact";
import { Icon } from "../icons/icons";
import type { MessageKey } from "../i18n/message-keys";
import type { AppStore, FontSize } from "../state/state";
import { useSelected } from "./use-selected";
import { useActions, useI18n } from "./context";

export const FONT_LABEL: Record<FontSize, MessageKey> = {
  small: "font.small",
  medium: "font.medium",
  large: "font.large",
  xlarge: "font.xlarge",
};

/** The size of the "A" on the text size button, per caption size. */
export const SIZE_GLYPH_PX: Record<FontSize, number> = { small: 12, medium: 15, large: 19, xlarge: 22 };

// The button cycles the everyday sizes; extra large is chosen in the settings and goes on to small.
const CYCLED: readonly FontSize[] = ["small", "medium", "large"];

/** Small, medium, large, small again (extra large goes to small too); anything unknown goes to medium. */
export function nextFontSize(size: unknown): FontSize {
  if (size === "xlarge") return "small";
  const at = CYCLED.indexOf(size as FontSize);
  return at < 0 ? "medium" : CYCLED[(at + 1) % CYCLED.length]!;
}

export function ActionBar({ store }: { store: AppStore }): JSX.Element {
  const showOriginal = useSelected(store, (s) => s.showOriginal);
  const fontSize = useSelected(store, (s) => s.fontSize);
  const overlayOpen = useSelected(store, (s) => s.overlayOpen);
  const overlayLocked = useSelected(store, (s) => s.overlayLocked);
  const readAloud = useSelected(store, (s) => s.readAloud);
  const speaking = useSelected(store, (s) => s.speaking);
  const session = useSelected(store, (s) => s.session);
  const canStart = useSelected(store, (s) => s.source !== null && s.target !== null);
  const hasTranscript = useSelected(store, (s) => s.transcriptRows > 0);
  const actions = useActions();
  const { t } = useI18n();

  const next = nextFontSize(fontSize);
  const running = session.kind !== "idle";
  const glyph = SIZE_GLYPH_PX[fontSize] ?? SIZE_GLYPH_PX.medium;

  return (
    <footer class="action-bar">
      <div class="action-gap" />
      <div class="tools">
        <Tool on={showOriginal} title={t("display.originalHelp")} onClick={() => actions.setShowOriginal(!showOriginal)}>
          <Icon name="translate" />
          <span class="tool-label">{t("display.original")}</span>
        </Tool>
        <Tool
          on={null}
          title={`${t("font.size")}: ${t(FONT_LABEL[next])}`}
          onClick={() => actions.setFontSize(next)}
          extraClass="size-tool"
        >
          <span class="size-glyph" aria-hidden="true" style={{ fontSize: `${glyph}px` }}>
            A
          </span>
          <span class="visually-hidden">{t("font.size")}</span>
        </Tool>
        <Tool
          on={readAloud}
          title={t("readAloud.help")}
          onClick={() => actions.setReadAloud(!readAloud)}
          extraClass={speaking ? "speaking" : undefined}
        >
          <Icon name="speaker" />
          <span class="tool-label">{t("readAloud.toggle")}</span>
        </Tool>
        <Tool on={overlayOpen} title={t("action.overlayHelp")} onClick={() => actions.toggleOverlay()} extraClass="overlay-tool">
          <Icon name="window" />
          <span class="tool-label">{t("action.overlay")}</span>
        </Tool>
        {/* A locked subtitle window cannot be clicked, so its lock lives here. */}
        <Tool
          on={overlayLocked}
          title={t("action.overlayLockHelp")}
          onClick={() => actions.setOverlayLocked(!overlayLocked)}
          extraClass="lock-tool"
        >
          <Icon name="lock" />
          <span class="tool-label">{t("action.overlayLock")}</span>
        </Tool>
        <Tool
          on={null}
          title={t("transcript.saveHelp")}
          disabled={!hasTranscript}
          onClick={() => void actions.saveTranscript()}
          extraClass="save-transcript"
        >
          <Icon name="save" />
          <span class="tool-label">{t("transcript.save")}</span>
        </Tool>
        <Tool
          on={null}
          title={t("transcript.copyHelp")}
          disabled={!hasTranscript}
          onClick={() => void actions.copyTranscript()}
          extraClass="copy-transcript"
        >
          <Icon name="copy" />
          <span class="visually-hidden">{t("transcript.copy")}</span>
        </Tool>
      </div>
      <button
        type="button"
        class={running ? "start-button running" : "start-button"}
        disabled={!running && !canStart}
        onClick={() => (running ? actions.stop() : actions.start())}
      >
        <Icon name={running ? "stop" : "record"} />
        <span>{t(running ? "action.stop" : "action.start")}</span>
      </button>
    </footer>
  );
}

interface ToolProps {
  /** Null for a tool that is never "on" (no pressed state). */
  on: boolean | null;
  title: string;
  onClick(): void;
  extraClass?: string | undefined;
  disabled?: boolean;
  children: ComponentChildren;
}

function Tool({ on, title, onClick, extraClass, disabled, children }: ToolProps): JSX.Element {
  const classes = ["tool", on ? "on" : "", extraClass ?? ""].filter(Boolean).join(" ");
  return (
    <button type="button" class={classes} title={title} aria-pressed={on === null ? undefined : on} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}
