// Tests of the notice list.
import { afterEach, describe, expect, it } from "vitest";
import type { Notice } from "../state/notices";
import { createAppStore } from "../state/state";
import { NoticeCard, Notices } from "./notices";
import { change, mount, recordingActions, texts, type Mounted } from "./view-test-kit";

let mounted: Mounted | undefined;
afterEach(() => {
  mounted?.unmount();
  mounted = undefined;
});

describe("notices", () => {
  it("shows nothing while there are none, then one card per notice in list order", () => {
    const store = createAppStore();
    mounted = mount(<Notices store={store} />);
    const root = mounted.container;
    expect(root.querySelector(".notices")).toBeNull();
    change(() =>
      store.update({
        notices: [
          { id: "idle", level: "info", key: "notice.idleStopped" },
          { id: "session", level: "error", key: "notice.audioFailed", action: "retry" },
        ],
      }),
    );
    expect([...root.querySelectorAll(".notice")].map((el) => el.getAttribute("data-notice-id"))).toEqual(["idle", "session"]);
  });

  it.each<[Notice["level"], string, string]>([
    ["info", "status", "icon-info"],
    ["warning", "status", "icon-warning"],
    ["error", "alert", "icon-error"],
  ])("a %s notice is announced as %s with the %s icon", (level, role, icon) => {
    mounted = mount(<NoticeCard notice={{ id: "x", level, key: "notice.reconnected" }} />);
    const card = mounted.container.querySelector(".notice")!;
    expect(card.getAttribute("role")).toBe(role);
    expect(card.classList.contains(`level-${level}`)).toBe(true);
    expect(card.querySelector(`.notice-icon.${icon}`)).not.toBeNull();
    expect(card.querySelector(".notice-text")?.textContent).toBe("Subtitles reconnected automatically");
  });

  it.each<[string, Partial<Notice>, string[]]>([
    ["detail wins over detailKey", { detail: "quota exceeded", detailKey: "cloud.error.network" }, ["quota exceeded"]],
    ["detailKey alone", { detailKey: "cloud.error.network" }, ["Can't reach the translation service"]],
    ["neither", {}, []],
  ])("second line: %s", (_name, extra, expected) => {
    mounted = mount(<NoticeCard notice={{ id: "session", level: "error", key: "notice.reconnectFailed", ...extra }} />);
    expect(texts(mounted.container, ".notice-detail")).toEqual(expected);
  });

  it("fills the parameters, shows the code, and runs its action and dismiss", () => {
    const { actions, calls } = recordingActions();
    const notice: Notice = {
      id: "micFallback",
      level: "info",
      key: "notice.micFallback",
      params: { device: "USB Mic" },
      code: "E42",
      action: "openSoundSettings",
    };
    mounted = mount(<NoticeCard notice={notice} />, { actions });
    const card = mounted.container;
    expect(texts(card, ".notice-text")).toEqual([
      "The chosen microphone is not connected. Recording from the system default (USB Mic) instead.",
    ]);
    expect(texts(card, ".notice-code")).toEqual(["E42"]);
    const action = card.querySelector<HTMLButtonElement>(".notice-action")!;
    expect(action.textContent).toBe("Open sound settings");
    action.click();
    const dismiss = card.querySelector<HTMLButtonElement>(".notice-dismiss")!;
    expect([dismiss.title, dismiss.getAttribute("aria-label")]).toEqual(["Dismiss", "Dismiss"]);
    dismiss.click();
    expect(calls).toEqual([
      ["runNoticeAction", "openSoundSettings"],
      ["dismissNotice", "micFallback"],
    ]);
  });

  it.each([
    ["openSoundSettings", false, false],
    ["openSoundSettings", true, true],
    ["openMicrophonePrivacy", false, false],
    ["retry", true, true],
  ] as const)("offers %s only when this desktop can carry it out (offered: %s)", (action, offered, shown) => {
    const { actions } = recordingActions();
    const asking = { ...actions, noticeActionOffered: (a: string) => (a === action ? offered : true) };
    mounted = mount(<NoticeCard notice={{ id: "x", level: "error", key: "notice.noMicrophone", action }} />, { actions: asking });
    expect(mounted.container.querySelector(".notice-action") !== null).toBe(shown);
  });

  it("has no action button without an action, and fails outside the page context", () => {
    mounted = mount(<NoticeCard notice={{ id: "idle", level: "info", key: "notice.idleStopped" }} />);
    expect(mounted.container.querySelector(".notice-action")).toBeNull();
    expect(() => mount(<NoticeCard notice={{ id: "idle", level: "info", key: "notice.idleStopped" }} />, { actions: null })).toThrow(
      "ActionsContext missing",
    );
  });
});
