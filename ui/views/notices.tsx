// The notices above the captions, oldest first.
import type { JSX } from "preact";
import { Icon } from "../icons/icons";
import { noticeActionKey, type Notice } from "../state/notices";
import type { AppStore } from "../state/state";
import { useSelected } from "./use-selected";
import { useActions, useI18n } from "./context";

export function Notices({ store }: { store: AppStore }): JSX.Element | null {
  const notices = useSelected(store, (s) => s.notices);
  if (notices.length === 0) return null;
  return (
    <div class="notices">
      {notices.map((notice) => (
        <NoticeCard key={notice.id} notice={notice} />
      ))}
    </div>
  );
}

export function NoticeCard({ notice }: { notice: Notice }): JSX.Element {
  const actions = useActions();
  const { t } = useI18n();
  const detail = notice.detail ?? (notice.detailKey === undefined ? undefined : t(notice.detailKey));
  const action = notice.action !== undefined && (actions.noticeActionOffered?.(notice.action) ?? true) ? notice.action : undefined;
  return (
    <div class={`notice level-${notice.level}`} role={notice.level === "error" ? "alert" : "status"} data-notice-id={notice.id}>
      <Icon name={notice.level} class="notice-icon" />
      <div class="notice-body">
        <div>
          <span class="notice-text">{t(notice.key, notice.params)}</span>
          {notice.code !== undefined && <code class="notice-code">{notice.code}</code>}
        </div>
        {detail !== undefined && <div class="notice-detail">{detail}</div>}
      </div>
      {action !== undefined && (
        <button type="button" class="link-button notice-action" onClick={() => actions.runNoticeAction(action)}>
          {t(noticeActionKey(action))}
        </button>
      )}
      <button
        type="button"
        class="icon-button notice-dismiss"
        title={t("action.dismiss")}
        aria-label={t("action.dismiss")}
        onClick={() => actions.dismissNotice(notice.id)}
      >
        <Icon name="close" />
      </button>
    </div>
  );
}
