// What the main window sends the subtitle window: names on the event channel and the snapshot.
import { FONT_SIZES, styleFromSettings, styleToSettings, type CaptionStyle } from "../state/caption-style";
import type { AppState, CaptionDraft, CaptionRow, FontSize, SessionView, Source } from "../state/state";

export const OVERLAY_LABEL = "overlay";
export const MAIN_LABEL = "main";
export const OVERLAY_STATE_EVENT = "overlay-state";
export const OVERLAY_READY_EVENT = "overlay-ready";

export interface OverlaySnapshot {
  rows: readonly CaptionRow[];
  drafts: readonly CaptionDraft[];
  showOriginal: boolean;
  fontSize: FontSize;
  source: Source | null;
  session: SessionView;
  locale: string;
  /** The caption style; its `lines` already cut `rows` and `drafts`. */
  style: CaptionStyle;
}

/**
 * The newest `lines` lines: the drafts (the lines being spoken) first, then finished rows above
 * them. So a snapshot stays small however long the transcript grows.
 */
export function newestLines(
  rows: readonly CaptionRow[],
  drafts: readonly CaptionDraft[],
  lines: number,
): { rows: readonly CaptionRow[]; drafts: readonly CaptionDraft[] } {
  const keptDrafts = drafts.length > lines ? drafts.slice(drafts.length - lines) : drafts;
  const rowCount = lines - keptDrafts.length;
  return { rows: rowCount > 0 ? rows.slice(-rowCount) : [], drafts: keptDrafts };
}

/** The snapshot of `state` as it is now. */
export function buildSnapshot(state: AppState, locale: string): OverlaySnapshot {
  const { rows, drafts } = newestLines(state.rows, state.drafts, state.captionStyle.lines);
  return {
    rows,
    drafts,
    showOriginal: state.showOriginal,
    fontSize: state.fontSize,
    source: state.source,
    session: state.session,
    locale,
    style: state.captionStyle,
  };
}

/** The payload of "overlay-state" as a snapshot, or null when it is not one. */
export function readSnapshot(payload: unknown): OverlaySnapshot | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Partial<Record<keyof OverlaySnapshot, unknown>>;
  const session = p.session as { kind?: unknown } | null | undefined;
  if (!Array.isArray(p.rows) || !Array.isArray(p.drafts)) return null;
  if (typeof p.showOriginal !== "boolean" || typeof p.locale !== "string") return null;
  if (!FONT_SIZES.includes(p.fontSize as FontSize)) return null;
  if (typeof session?.kind !== "string") return null;
  const source = p.source === "room" || p.source === "computer" || p.source === "both" ? p.source : null;
  return {
    rows: p.rows as CaptionRow[],
    drafts: p.drafts as CaptionDraft[],
    showOriginal: p.showOriginal,
    fontSize: p.fontSize as FontSize,
    source,
    session: p.session as SessionView,
    locale: p.locale,
    // Field by field, as the settings are: a bad field falls back alone.
    style: styleFromSettings(typeof p.style === "object" && p.style !== null ? { ...styleToSettings(p.style as CaptionStyle) } : {}),
  };
}

const sameList = <T>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((item, i) => item === b[i]);

/** True when the subtitle window would show the same thing for both (records are never changed in place). */
export function sameSnapshot(a: OverlaySnapshot, b: OverlaySnapshot): boolean {
  return (
    sameList(a.rows, b.rows) &&
    sameList(a.drafts, b.drafts) &&
    a.showOriginal === b.showOriginal &&
    a.fontSize === b.fontSize &&
    a.source === b.source &&
    a.session === b.session &&
    a.locale === b.locale &&
    a.style === b.style
  );
}
