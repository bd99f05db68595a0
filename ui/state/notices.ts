// Notices: the record, its one button, and the add / replace / dismiss rules.
import type { MessageKey, MessageParams } from "../i18n/message-keys";
import type { Store } from "./store";

export const NOTICE_LEVELS = ["info", "warning", "error"] as const;
export type NoticeLevel = (typeof NOTICE_LEVELS)[number];

export type NoticeAction = "openMicrophonePrivacy" | "openSoundSettings" | "retry" | "update" | "restartToUpdate" | "downloadUpdate";

export const NOTICE_ACTIONS: readonly NoticeAction[] = [
  "openMicrophonePrivacy",
  "openSoundSettings",
  "retry",
  "update",
  "restartToUpdate",
  "downloadUpdate",
];

/** The button label key of a notice action. */
export function noticeActionKey(action: NoticeAction): MessageKey {
  return `notice.action.${action}`;
}

export interface Notice {
  /** At most one notice per id is in the list. */
  readonly id: string;
  readonly level: NoticeLevel;
  /** Main text. */
  readonly key: MessageKey;
  readonly params?: MessageParams;
  /** Literal second line (for example a server's own words). */
  readonly detail?: string;
  /** Second line from the catalogue; used only when `detail` is absent. */
  readonly detailKey?: MessageKey;
  /** Short machine code shown after the text. */
  readonly code?: string;
  readonly action?: NoticeAction;
}

/** Any store with a notice list: the main window's `AppStore`. */
export type NoticeStore = Store<{ readonly notices: readonly Notice[] }>;

/**
 * One update whose notices are the old ones without any of the same id, then the new one at the
 * end: a replacement moves to the end. Always notifies.
 */
export function addNotice(store: NoticeStore, notice: Notice): void {
  store.update((state) => ({
    notices: [...state.notices.filter((n) => n.id !== notice.id), notice],
  }));
}

/** Removes the notices with these ids in one update; no update at all when none is present. */
export function dismissNotices(store: NoticeStore, ...ids: string[]): void {
  const drop = new Set(ids);
  const current = store.get().notices;
  if (!current.some((n) => drop.has(n.id))) return;
  store.update({ notices: current.filter((n) => !drop.has(n.id)) });
}
