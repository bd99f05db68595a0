// What the main window sends the subtitle window: names on the event channel and the snapshot.
import type { AppState, CaptionDraft, CaptionRow, FontSize, SessionView, Source } from "../state/state";

export const OVERLAY_LABEL = "overlay";
export const MAIN_LABEL = "main";
export const OVERLAY_STATE_EVENT = "overlay-state";
export const OVERLAY_READY_EVENT = "overlay-ready";
/** Store changes within this time travel as one snapshot. */
export const PUBLISH_DELAY_MS = 50;
/** The subtitle window shows only the newest rows, so a snapshot stays small however long the transcript. */
export const SNAPSHOT_ROWS = 3;

export interface OverlaySnapshot {
  rows: readonly CaptionRow[];
  drafts: readonly CaptionDraft[];
  showOriginal: boolean;
  fontSize: FontSize;
  source: Source | null;
  session: SessionView;
  locale: string;
}

/** The snapshot of `state` as it is now. */
export function buildSnapshot(state: AppState, locale: string): OverlaySnapshot {
  return {
    rows: state.rows.slice(-SNAPSHOT_ROWS),
    drafts: state.drafts,
    showOriginal: state.showOriginal,
    fontSize: state.fontSize,
    source: state.source,
    session: state.session,
    locale,
  };
}

/** The payload of "overlay-state" as a snapshot, or null when it is not one. */
export function readSnapshot(payload: unknown): OverlaySnapshot | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Partial<Record<keyof OverlaySnapshot, unknown>>;
  const session = p.session as { kind?: unknown } | null | undefined;
  if (!Array.isArray(p.rows) || !Array.isArray(p.drafts)) return null;
  if (typeof p.showOriginal !== "boolean" || typeof p.locale !== "string") return null;
  if (p.fontSize !== "small" && p.fontSize !== "medium" && p.fontSize !== "large") return null;
  if (typeof session?.kind !== "string") return null;
  const source = p.source === "room" || p.source === "computer" || p.source === "both" ? p.source : null;
  return {
    rows: p.rows as CaptionRow[],
    drafts: p.drafts as CaptionDraft[],
    showOriginal: p.showOriginal,
    fontSize: p.fontSize,
    source,
    session: p.session as SessionView,
    locale: p.locale,
  };
}
