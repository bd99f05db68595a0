// The caption card: status chip, and the scrolling area with the empty hint or the caption lines.
// Shared with the overlay window, which renders it against its own store and has no actions.
import type { JSX, RefObject } from "preact";
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import type { MessageKey } from "../i18n/message-keys";
import type { AppStore, CaptionDraft, CaptionRow, Lane, SessionView, Source } from "../state/state";
import { useSelected } from "./use-selected";
import { useI18n } from "./context";
import { pure } from "./pure";
import { captionStyleVars } from "./caption-style-vars";
import { baseLanguage } from "../i18n/languages";

/** The view follows new lines while the user is within this distance of the bottom. */
export const FOLLOW_DISTANCE_PX = 48;

const LANE_TAG: Record<Lane, MessageKey> = { microphone: "lane.room", system: "lane.computer" };
const CONVERSATION_TAG: Record<Lane, MessageKey> = { microphone: "lane.me", system: "lane.them" };

/** Rows name their lane when both are listened to; in a conversation, also the language they went into. */
type TagMode = "lanes" | "conversation" | null;
const otherLane = (lane: Lane): Lane => (lane === "microphone" ? "system" : "microphone");

export function CaptionView({ store }: { store: AppStore }): JSX.Element {
  const style = useSelected(store, (s) => s.captionStyle);
  const chip = useSelected(store, (s) => s.session.kind !== "idle");
  return (
    <section class={chip ? "stage-card with-chip" : "stage-card"} style={captionStyleVars(style)}>
      <StatusChip store={store} />
      <CaptionArea store={store} />
    </section>
  );
}

const CHIP_TEXT: Record<Exclude<SessionView["kind"], "idle">, MessageKey> = {
  live: "status.listening",
  reconnecting: "status.reconnecting",
  starting: "status.connecting",
  stopping: "status.stopping",
};

export function StatusChip({ store }: { store: AppStore }): JSX.Element | null {
  const session = useSelected(store, (s) => s.session);
  const { t } = useI18n();
  if (session.kind === "idle") return null;
  return (
    <div class={`status-chip ${session.kind}`} role="status">
      <span class="dot" />
      <span>{t(CHIP_TEXT[session.kind])}</span>
    </div>
  );
}

function CaptionArea({ store }: { store: AppStore }): JSX.Element {
  const fontSize = useSelected(store, (s) => s.fontSize);
  const empty = useSelected(store, (s) => s.rows.length === 0 && s.drafts.length === 0);
  const area = useRef<HTMLDivElement>(null);
  const follow = useRef(true);

  const onScroll = () => {
    const el = area.current;
    if (el) follow.current = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE_PX;
  };

  // A window made smaller keeps showing the newest line while following.
  useEffect(() => {
    const el = area.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (follow.current) el.scrollTop = el.scrollHeight;
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  return (
    <div ref={area} class={`stage font-${fontSize}${empty ? "" : " has-lines"}`} onScroll={onScroll}>
      {empty ? <EmptyHint store={store} /> : <CaptionLines store={store} area={area} follow={follow} />}
    </div>
  );
}

/** The hint shown while there is nothing to caption yet. */
export function emptyHintKey(session: SessionView, source: Source | null): MessageKey {
  if (session.kind === "idle") return source === null ? "stage.chooseSource" : "stage.pressStart";
  if (session.kind === "starting") return "status.connecting";
  return source === "computer" ? "stage.waitingComputer" : "stage.waitingRoom";
}

export function EmptyHint({ store }: { store: AppStore }): JSX.Element {
  const session = useSelected(store, (s) => s.session);
  const source = useSelected(store, (s) => s.source);
  const { t } = useI18n();
  return <p class="empty-hint">{t(emptyHintKey(session, source))}</p>;
}

interface CaptionLinesProps {
  store: AppStore;
  area: RefObject<HTMLDivElement>;
  follow: RefObject<boolean>;
}

interface LinesProps extends CaptionLinesProps {
  tagged: TagMode;
}

function CaptionLines(props: CaptionLinesProps): JSX.Element {
  const tagged = useSelected(props.store, (s): TagMode => (s.conversation ? "conversation" : s.source === "both" ? "lanes" : null));
  const announce = useSelected(props.store, (s) => s.announceCaptions);
  // Finished rows and drafts are separate components, so a draft change (many per spoken line)
  // does not even walk the list of rows.
  return (
    <div class={tagged ? "rows tagged" : "rows"} role="log" aria-live={announce ? "polite" : "off"}>
      <FinishedLines {...props} tagged={tagged} />
      <DraftLines {...props} tagged={tagged} />
    </div>
  );
}

/** After layout and before the frame is shown, so an unscrolled frame is never seen. */
function useFollowNewest(area: RefObject<HTMLDivElement>, follow: RefObject<boolean>, changes: unknown[]): void {
  useLayoutEffect(() => {
    const el = area.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, changes);
}

type TagOf = (lane: Lane, target: string) => string | null;

/** What each lane translates into now. */
function useLaneTargets(store: AppStore): (lane: Lane) => string {
  const mine = useSelected(store, (s) => s.target ?? "");
  const theirs = useSelected(store, (s) => (s.conversation ? (s.theirLanguage ?? "") : (s.target ?? "")));
  return (lane) => (lane === "microphone" ? theirs : mine);
}

/** A line's tag, and a hidden copy of the other lane's tag that keeps the tag column one width. */
function useLaneTags(store: AppStore, mode: TagMode): { tag: TagOf; spacer(lane: Lane): string | null } {
  const { t } = useI18n();
  const targetOf = useLaneTargets(store);
  const text = (lane: Lane, target: string): string =>
    mode === "conversation" ? `${t(CONVERSATION_TAG[lane])} \u2192 ${(baseLanguage(target) ?? target).toUpperCase()}` : t(LANE_TAG[lane]);
  return {
    tag: (lane, target) => (mode ? text(lane, target) : null),
    spacer: (lane) => (mode ? text(otherLane(lane), targetOf(otherLane(lane))) : null),
  };
}

function FinishedLines({ store, area, follow, tagged }: LinesProps): JSX.Element {
  const rows = useSelected(store, (s) => s.rows);
  const showOriginal = useSelected(store, (s) => s.showOriginal);
  const fontSize = useSelected(store, (s) => s.fontSize);
  const { tag, spacer } = useLaneTags(store, tagged);
  useFollowNewest(area, follow, [rows, showOriginal, fontSize, tagged]);
  return (
    <>
      {rows.map((row) => (
        <RowLine key={row.id} row={row} showOriginal={showOriginal} tag={tag(row.lane, row.target)} spacer={spacer(row.lane)} />
      ))}
    </>
  );
}

function DraftLines({ store, area, follow, tagged }: LinesProps): JSX.Element {
  const drafts = useSelected(store, (s) => s.drafts);
  const showOriginal = useSelected(store, (s) => s.showOriginal);
  const fontSize = useSelected(store, (s) => s.fontSize);
  // A line still being said goes into what its lane translates into now.
  const targetOf = useLaneTargets(store);
  const { tag, spacer } = useLaneTags(store, tagged);
  useFollowNewest(area, follow, [drafts, showOriginal, fontSize, tagged]);
  return (
    <>
      {drafts.map((draft) => (
        <DraftLine
          key={`draft-${draft.lane}`}
          draft={draft}
          showOriginal={showOriginal}
          tag={tag(draft.lane, targetOf(draft.lane))}
          spacer={spacer(draft.lane)}
        />
      ))}
    </>
  );
}

interface RowLineProps {
  row: CaptionRow;
  showOriginal: boolean;
  tag: string | null;
  spacer: string | null;
}

export const RowLine = pure(({ row, showOriginal, tag, spacer }: RowLineProps) => {
  const translated = row.translation !== null && row.translation !== "";
  return (
    <div class={`row lane-${row.lane}`}>
      <LaneTag tag={tag} spacer={spacer} />
      <div class="row-text">
        {translated && showOriginal && row.original !== "" && (
          <p class="original" dir="auto">
            {row.original}
          </p>
        )}
        <p class="translation" dir="auto">
          {translated ? row.translation : row.original}
        </p>
      </div>
    </div>
  );
}, "RowLine");

interface DraftLineProps {
  draft: CaptionDraft;
  showOriginal: boolean;
  tag: string | null;
  spacer: string | null;
}

const DraftLine = pure(({ draft, showOriginal, tag, spacer }: DraftLineProps) => {
  const translated = draft.translationStable !== "" || draft.translationTail !== "";
  const original = <Parts stable={draft.originalStable} tail={draft.originalTail} />;
  const hasOriginal = draft.originalStable !== "" || draft.originalTail !== "";
  return (
    <div class={`row lane-${draft.lane} draft`} aria-live="off">
      <LaneTag tag={tag} spacer={spacer} />
      <div class="row-text">
        {translated && showOriginal && hasOriginal && (
          <p class="original" dir="auto">
            {original}
          </p>
        )}
        <p class="translation" dir="auto">
          {translated ? <Parts stable={draft.translationStable} tail={draft.translationTail} /> : original}
        </p>
      </div>
    </div>
  );
}, "DraftLine");

/**
 * The tag column is as wide as the widest tag without a grid over all lines (which would lay out
 * every line again on each draft change): each tag also holds the other lane's text, invisible,
 * in the same cell.
 */
function LaneTag({ tag, spacer }: { tag: string | null; spacer: string | null }): JSX.Element | null {
  if (tag === null) return null;
  return (
    <span class="lane-tag">
      <span>{tag}</span>
      {spacer !== null && (
        <span class="lane-tag-spacer" aria-hidden="true">
          {spacer}
        </span>
      )}
    </span>
  );
}

function Parts({ stable, tail }: { stable: string; tail: string }): JSX.Element {
  return (
    <>
      <span class="stable">{stable}</span>
      <span class="tail">{tail}</span>
    </>
  );
}
