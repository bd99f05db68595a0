// Tests of adding and dismissing notices.
import { describe, expect, it } from "vitest";
import { addNotice, dismissNotices, noticeActionKey, type Notice } from "./notices";
import { createAppStore } from "./state";

const notice = (id: string, extra: Partial<Notice> = {}): Notice => ({
  id,
  level: "info",
  key: "notice.reconnected",
  ...extra,
});

describe("addNotice", () => {
  it("appends a notice with a new id at the end", () => {
    const store = createAppStore();
    addNotice(store, notice("a"));
    addNotice(store, notice("b"));
    expect(store.get().notices.map((n) => n.id)).toEqual(["a", "b"]);
  });

  it("replaces a notice of the same id and moves it to the end", () => {
    const store = createAppStore();
    addNotice(store, notice("session", { level: "error", key: "notice.audioFailed" }));
    addNotice(store, notice("update"));
    addNotice(store, notice("session", { level: "warning", key: "notice.micSilent" }));
    expect(store.get().notices).toEqual([notice("update"), notice("session", { level: "warning", key: "notice.micSilent" })]);
  });

  it("always notifies once and never changes the old list in place", () => {
    const store = createAppStore();
    addNotice(store, notice("a"));
    const before = store.get().notices;
    let calls = 0;
    store.subscribe(() => calls++);
    addNotice(store, notice("a"));
    expect(calls).toBe(1);
    expect(before).toEqual([notice("a")]);
    expect(store.get().notices).not.toBe(before);
  });
});

describe("dismissNotices", () => {
  it("removes every notice with one of the ids in one update", () => {
    const store = createAppStore();
    for (const id of ["a", "b", "c"]) addNotice(store, notice(id));
    let calls = 0;
    store.subscribe(() => calls++);
    dismissNotices(store, "a", "c", "zzz");
    expect(store.get().notices.map((n) => n.id)).toEqual(["b"]);
    expect(calls).toBe(1);
  });

  it("does not notify when no shown notice has one of the ids", () => {
    const store = createAppStore();
    addNotice(store, notice("a"));
    const before = store.get();
    let calls = 0;
    store.subscribe(() => calls++);
    dismissNotices(store, "absent");
    dismissNotices(store);
    expect(calls).toBe(0);
    expect(store.get()).toBe(before);
  });
});

it("names each action's button label key", () => {
  expect(noticeActionKey("openMicrophonePrivacy")).toBe("notice.action.openMicrophonePrivacy");
  expect(noticeActionKey("restartToUpdate")).toBe("notice.action.restartToUpdate");
});
