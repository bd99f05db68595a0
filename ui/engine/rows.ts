// Released pairs and open drafts into the store's caption rows and drafts. The session
// controller calls these for each lane's rows and draft events.
import { MAX_ROWS, type AppStore, type CaptionDraft, type CaptionRow, type Lane } from "../state/state";
import type { CompletedPair, TranscriptDraft } from "./transcript";

/** Converts translation text for display (Traditional Chinese, or the identity). */
export type DisplayTranslation = (text: string) => string;

const identity: DisplayTranslation = (text) => text;

/** A pair with something to show becomes a row; the others are skipped. */
export function worthARow(pair: CompletedPair): boolean {
  return pair.original.trim() !== "" || pair.translation.trim() !== "";
}

/** New rows for the pairs of one rows event; pairs with nothing to show are skipped. */
export function rowsFromPairs(
  lane: Lane,
  target: string,
  pairs: readonly CompletedPair[],
  nextId: () => string,
  display: DisplayTranslation = identity,
): CaptionRow[] {
  const rows: CaptionRow[] = [];
  for (const pair of pairs) {
    if (!worthARow(pair)) continue;
    const original = pair.original.trim();
    const translation = pair.translation.trim();
    rows.push({ id: nextId(), lane, original, translation: translation === "" ? null : display(translation), target });
  }
  return rows;
}

/** The rows list with the new rows appended, keeping only the last 400. */
export function withRows(rows: readonly CaptionRow[], added: readonly CaptionRow[]): CaptionRow[] {
  const all = [...rows, ...added];
  return all.length > MAX_ROWS ? all.slice(all.length - MAX_ROWS) : all;
}

/**
 * Appends the rows of one rows event to the store in one update and returns them (empty when
 * nothing was worth a row, and then the store is left alone).
 */
export function appendRows(
  store: AppStore,
  lane: Lane,
  target: string,
  pairs: readonly CompletedPair[],
  nextId: () => string,
  display: DisplayTranslation = identity,
): CaptionRow[] {
  const added = rowsFromPairs(lane, target, pairs, nextId, display);
  if (added.length > 0) store.update((state) => ({ rows: withRows(state.rows, added) }));
  return added;
}

export function captionDraftFrom(lane: Lane, draft: TranscriptDraft, display: DisplayTranslation = identity): CaptionDraft {
  return {
    lane,
    originalStable: draft.finalizedOriginal,
    originalTail: draft.provisionalOriginal,
    translationStable: display(draft.finalizedTranslation),
    translationTail: display(draft.provisionalTranslation),
  };
}

/**
 * Writes one lane's draft event: without a draft the lane's draft is removed (no update when it
 * had none); with one it goes last, so the lane updated last is shown last.
 */
export function applyDraft(store: AppStore, lane: Lane, draft: TranscriptDraft | null, display: DisplayTranslation = identity): void {
  const drafts = store.get().drafts;
  const others = drafts.filter((d) => d.lane !== lane);
  if (draft === null) {
    if (others.length !== drafts.length) store.update({ drafts: others });
    return;
  }
  store.update({ drafts: [...others, captionDraftFrom(lane, draft, display)] });
}
