// The update manager on a manual clock against a host updater the test answers step by step.
import { beforeEach, describe, expect, it } from "vitest";
import { HostError } from "../host/host-error";
import { createAppStore, type AppStore, type UpdateView } from "../state/state";
import { FakeUpdater, settle } from "../testing/fake-updater";
import { ManualClock } from "../testing/manual-clock";
import { portableDownloadUrl, storePageUrl } from "./links";
import { CHECK_PERIOD_MS, FIRST_CHECK_DELAY_MS, UpdateManager } from "./update-manager";

interface Rig {
  store: AppStore;
  clock: ManualClock;
  updater: FakeUpdater;
  manager: UpdateManager;
  lines: string[];
  opened: string[];
  events: string[];
  listening: boolean;
}

let rig: Rig;

function build(options: { baseUrl?: string; arch?: "x64" | "arm64"; edition?: "linux" | "windows" } = {}): Rig {
  const r: Rig = {
    store: createAppStore(),
    clock: new ManualClock(),
    updater: new FakeUpdater(),
    manager: undefined as unknown as UpdateManager,
    lines: [],
    opened: [],
    events: [],
    listening: false,
  };
  r.manager = new UpdateManager({
    store: r.store,
    updater: r.updater,
    arch: options.arch ?? "x64",
    edition: options.edition ?? "linux",
    baseUrl: options.baseUrl ?? "https://service.ardeno.app",
    timers: r.clock,
    isListening: () => r.listening,
    stopListening: async () => {
      r.events.push("stop");
      r.listening = false;
    },
    openLink: (url) => r.opened.push(url),
    log: (line) => r.lines.push(line),
  });
  return r;
}

const view = (): UpdateView => rig.store.get().update;
const updateNotice = () => rig.store.get().notices.find((n) => n.id === "update");

async function started(kind: FakeUpdater["kind"] = "installed"): Promise<void> {
  rig.updater.kind = kind;
  await rig.manager.start();
}

/** Runs the first scheduled check and lets it ask the host. */
async function firstCheck(): Promise<void> {
  rig.clock.advance(FIRST_CHECK_DELAY_MS);
  await settle();
}

/** Brings an installed copy to a downloaded, verified 0.6.0. */
async function readyWith(version = "0.6.0"): Promise<void> {
  await started("installed");
  await firstCheck();
  rig.updater.answer(version);
  await settle();
  rig.updater.finishDownload();
  await settle();
}

beforeEach(() => {
  rig = build();
});

describe("start by install kind", () => {
  it.each([
    ["installed", "installed", { phase: "idle" }, 1],
    ["portable", "portable", { phase: "idle" }, 1],
    ["store", "store", { phase: "store" }, 1],
    ["dev", new HostError("development build"), { phase: "off" }, 0],
  ] as const)("%s: view and scheduled checks", async (name, kind, expected, checksAfterStart) => {
    await started(kind);
    expect(view()).toEqual(expected);
    expect(rig.lines).toContain(`updates: ${name}`);
    rig.clock.advance(FIRST_CHECK_DELAY_MS - 1);
    expect(rig.updater.calls).toEqual([]);
    rig.clock.advance(1);
    expect(rig.updater.calls.length).toBe(checksAfterStart);
  });

  it("a development build logs why and never checks, downloads or installs", async () => {
    await started(new HostError("development build"));
    expect(rig.lines).toEqual(["install kind unknown: development build", "updates: dev"]);
    await rig.manager.checkNow();
    await rig.manager.restartToUpdate();
    rig.manager.openDownload();
    rig.clock.advance(10 * CHECK_PERIOD_MS);
    expect(rig.updater.calls).toEqual([]);
    expect(rig.opened).toEqual([]);
    expect(view()).toEqual({ phase: "off" });
  });

  it("checks before the kind is known do nothing", async () => {
    await rig.manager.checkNow();
    expect(rig.updater.calls).toEqual([]);
  });

  it("a store copy opens the software centre instead of checking", async () => {
    rig.updater.family = new HostError("no package identity");
    await started("store");
    expect(rig.lines).toContain("package family name unknown: no package identity");
    await rig.manager.checkNow();
    expect(rig.opened).toEqual(["appstream://app.ardeno.desktop"]);
    expect(rig.updater.calls).toEqual([]);
  });

  it("a package copy hears of a new version on schedule and is pointed to the software centre, never downloading", async () => {
    await started("store");
    await firstCheck();
    expect(rig.updater.calls).toEqual(["check"]);
    rig.updater.answer("0.6.0");
    await settle();
    expect(view()).toEqual({ phase: "store" });
    expect(updateNotice()).toEqual({
      id: "update",
      level: "info",
      key: "update.portableShort",
      params: { version: "0.6.0" },
      action: "update",
    });
    expect(rig.lines).toContain("update 0.6.0 available");
    // "Get the update" opens the software centre.
    await rig.manager.checkNow();
    expect(rig.opened).toEqual(["appstream://app.ardeno.desktop"]);
    rig.clock.advance(CHECK_PERIOD_MS);
    await settle();
    expect(rig.updater.calls).toEqual(["check", "check"]);
  });

  it("a Windows store copy leaves checking to the Store", async () => {
    rig = build({ edition: "windows" });
    await started("store");
    rig.clock.advance(10 * CHECK_PERIOD_MS);
    await settle();
    expect(rig.updater.calls).toEqual([]);
  });

  it("a Windows store copy opens its product page, or the Store's updates page without a family name", async () => {
    for (const [family, page] of [
      ["Ardeno_8wekyb3d8bbwe", "ms-windows-store://pdp/?PFN=Ardeno_8wekyb3d8bbwe"],
      [null, "ms-windows-store://downloadsandupdates"],
    ] as const) {
      rig = build({ edition: "windows" });
      rig.updater.family = family;
      await started("store");
      await rig.manager.checkNow();
      expect(rig.opened).toEqual([page]);
    }
  });
});

describe("schedule", () => {
  it("checks 15 s after start and every 6 hours, whatever manual checks come between", async () => {
    await started();
    const checkTimes: number[] = [];
    const startMs = rig.clock.now();
    const answerAll = async () => {
      await settle();
      while (rig.updater.pendingChecks > 0) {
        checkTimes.push(rig.clock.now() - startMs);
        rig.updater.answer(null);
        await settle();
      }
    };
    rig.clock.advance(FIRST_CHECK_DELAY_MS);
    await answerAll();
    rig.clock.advance(3600000);
    void rig.manager.checkNow();
    await answerAll();
    rig.clock.advance(CHECK_PERIOD_MS - 3600000);
    await answerAll();
    rig.clock.advance(CHECK_PERIOD_MS);
    await answerAll();
    expect(checkTimes).toEqual([
      FIRST_CHECK_DELAY_MS,
      FIRST_CHECK_DELAY_MS + 3600000,
      FIRST_CHECK_DELAY_MS + CHECK_PERIOD_MS,
      FIRST_CHECK_DELAY_MS + 2 * CHECK_PERIOD_MS,
    ]);
  });

  it("holds a check that falls due during a session until the session ends", async () => {
    await started();
    rig.listening = true;
    await firstCheck();
    expect(rig.updater.calls).toEqual([]);
    expect(rig.lines).toContain("update check waits for the session to end");
    rig.listening = false;
    rig.manager.noteSessionEnded();
    await settle();
    expect(rig.updater.calls).toEqual(["check"]);
    rig.updater.answer(null);
    await settle();
    rig.manager.noteSessionEnded();
    await settle();
    expect(rig.updater.calls).toEqual(["check"]);
  });

  it("a manual check clears the hold", async () => {
    await started();
    rig.listening = true;
    await firstCheck();
    const manual = rig.manager.checkNow();
    await settle();
    rig.updater.answer(null);
    await manual;
    rig.listening = false;
    rig.manager.noteSessionEnded();
    await settle();
    expect(rig.updater.calls).toEqual(["check"]);
  });

  it("a manual check while one runs joins it", async () => {
    await started();
    await firstCheck();
    const joined = rig.manager.checkNow();
    await settle();
    expect(rig.updater.calls).toEqual(["check"]);
    rig.updater.answer(null);
    await joined;
    expect(view()).toEqual({ phase: "upToDate", checkedAtMs: rig.clock.now() });
  });
});

describe("check results", () => {
  it("a failed manual check shows the failure; a failed automatic one puts the earlier view back", async () => {
    await started();
    await firstCheck();
    rig.updater.answer(null);
    await settle();
    const upToDate = view();
    expect(upToDate.phase).toBe("upToDate");

    rig.clock.advance(CHECK_PERIOD_MS);
    await settle();
    expect(view()).toEqual({ phase: "checking" });
    rig.updater.failCheck("http: Couldn't resolve host name");
    await settle();
    expect(view()).toEqual(upToDate);

    const manual = rig.manager.checkNow();
    await settle();
    rig.updater.failCheck("Could not fetch a valid release JSON from the remote");
    await manual;
    expect(view()).toEqual({ phase: "failed", key: "update.checkFailed" });
    expect(rig.lines.filter((l) => l.startsWith("update check failed"))).toEqual([
      "update check failed: http: Couldn't resolve host name",
      "update check failed: Could not fetch a valid release JSON from the remote",
    ]);
    expect(rig.store.get().notices).toEqual([]);
  });
});

describe("download", () => {
  it.each([
    [
      "known total",
      [
        [333, 1000],
        [666, 1000],
        [1000, 1000],
      ],
      [null, 33, 66, 99],
    ],
    [
      "unknown total",
      [
        [333, null],
        [1000, null],
      ],
      [null],
    ],
    ["zero total", [[0, 0]], [null]],
    [
      "repeated percent",
      [
        [10, 1000],
        [19, 1000],
        [995, 1000],
      ],
      [null, 1, 99],
    ],
  ] as const)("percent with %s", async (_name, progress, expected) => {
    await started();
    await firstCheck();
    const percents: (number | null)[] = [];
    rig.store.subscribe((s) => {
      if (s.update.phase === "downloading" && percents.at(-1) !== s.update.percent) percents.push(s.update.percent);
    });
    rig.updater.answer("0.6.0");
    await settle();
    expect(rig.lines).toContain("update 0.6.0 available");
    for (const [done, total] of progress) rig.updater.progress(done, total);
    expect(percents).toEqual(expected);
    const last = expected.at(-1);
    expect(updateNotice()).toEqual(
      last === null
        ? { id: "update", level: "info", key: "update.downloading", params: { version: "0.6.0" } }
        : { id: "update", level: "info", key: "update.downloadingPercent", params: { version: "0.6.0", percent: last } },
    );
    rig.updater.finishDownload();
    await settle();
    expect(view()).toEqual({ phase: "ready", version: "0.6.0" });
    expect(rig.store.get().notices).toEqual([
      { id: "update", level: "info", key: "update.ready", params: { version: "0.6.0" }, action: "restartToUpdate" },
    ]);
  });

  it("a failed download says so in a notice, shows the failure and retries at the next period", async () => {
    await started();
    await firstCheck();
    rig.updater.answer("0.6.0");
    await settle();
    rig.updater.progress(100, 1000);
    rig.updater.finishDownload("the update does not match its signature");
    await settle();
    expect(view()).toEqual({ phase: "failed", key: "update.downloadFailed" });
    expect(updateNotice()).toEqual({ id: "update", level: "error", key: "update.downloadFailed" });
    expect(rig.lines).toContain("update 0.6.0 download failed: the update does not match its signature");
    rig.clock.advance(CHECK_PERIOD_MS);
    await settle();
    expect(rig.updater.calls).toEqual(["check", "download 0.6.0", "check"]);
  });

  it("once an update is ready, further checks do nothing", async () => {
    await readyWith();
    await rig.manager.checkNow();
    rig.clock.advance(3 * CHECK_PERIOD_MS);
    await settle();
    expect(rig.updater.calls).toEqual(["check", "download 0.6.0"]);
    expect(view()).toEqual({ phase: "ready", version: "0.6.0" });
  });
});

describe("restart to update", () => {
  it("stops a running session first, then installs", async () => {
    await readyWith();
    rig.listening = true;
    const restarting = rig.manager.restartToUpdate();
    await settle();
    expect(rig.events).toEqual(["stop"]);
    expect(rig.updater.calls.at(-1)).toBe("install 0.6.0");
    expect(view()).toEqual({ phase: "installing", version: "0.6.0" });
    expect(updateNotice()).toBeUndefined();
    await rig.manager.restartToUpdate();
    expect(rig.updater.calls.filter((c) => c.startsWith("install"))).toHaveLength(1);
    rig.updater.finishInstall();
    await restarting;
  });

  it("a failed install goes back to ready with a notice that offers the restart again", async () => {
    await readyWith();
    const restarting = rig.manager.restartToUpdate();
    await settle();
    rig.updater.finishInstall("start /home/ada/.local/bin/ardeno: Permission denied");
    await restarting;
    expect(view()).toEqual({ phase: "ready", version: "0.6.0" });
    expect(updateNotice()).toEqual({
      id: "update",
      level: "error",
      key: "update.installFailed",
      params: { version: "0.6.0" },
      action: "restartToUpdate",
    });
    expect(rig.lines).toContain("update 0.6.0 install failed: start /home/ada/.local/bin/ardeno: Permission denied");
    void rig.manager.restartToUpdate();
    await settle();
    expect(rig.updater.calls.filter((c) => c.startsWith("install"))).toHaveLength(2);
  });

  it("without a downloaded update does nothing", async () => {
    await started();
    await rig.manager.restartToUpdate();
    expect(rig.updater.calls).toEqual([]);
    expect(rig.events).toEqual([]);
  });
});

describe("portable copy", () => {
  it.each([
    ["https://service.ardeno.app", "x64", "https://service.ardeno.app/linux/updates/Ardeno_0.6.0_x64-portable.tar.gz"],
    ["https://service.ardeno.app/", "arm64", "https://service.ardeno.app/linux/updates/Ardeno_0.6.0_arm64-portable.tar.gz"],
    ["http://127.0.0.1:8790//", "x64", "http://127.0.0.1:8790/linux/updates/Ardeno_0.6.0_x64-portable.tar.gz"],
  ] as const)("on %s (%s) points to the new file", async (baseUrl, arch, link) => {
    rig = build({ baseUrl, arch });
    await started("portable");
    rig.manager.openDownload();
    expect(rig.opened).toEqual([]);
    await firstCheck();
    rig.updater.answer("0.6.0");
    await settle();
    expect(view()).toEqual({ phase: "portable", version: "0.6.0" });
    expect(updateNotice()).toEqual({
      id: "update",
      level: "info",
      key: "update.portable",
      params: { version: "0.6.0" },
      action: "downloadUpdate",
    });
    expect(rig.updater.calls).toEqual(["check"]);
    rig.manager.openDownload();
    expect(rig.opened).toEqual([link]);
  });
});

describe("edition links", () => {
  it.each([
    ["windows", "https://s.example/", "x64", "https://s.example/windows/updates/Ardeno_0.6.0_x64-portable.exe"],
    ["windows", "https://s.example", "arm64", "https://s.example/windows/updates/Ardeno_0.6.0_arm64-portable.exe"],
    ["linux", "https://s.example", "x64", "https://s.example/linux/updates/Ardeno_0.6.0_x64-portable.tar.gz"],
  ] as const)("%s portable file on %s for %s", (edition, base, arch, expected) => {
    expect(portableDownloadUrl(edition, base, "0.6.0", arch)).toBe(expected);
  });

  it.each([
    ["windows", "Ardeno Co.Caption_8wekyb3d8bbwe", "ms-windows-store://pdp/?PFN=Ardeno%20Co.Caption_8wekyb3d8bbwe"],
    ["windows", null, "ms-windows-store://downloadsandupdates"],
    ["linux", "anything", "appstream://app.ardeno.desktop"],
    ["linux", null, "appstream://app.ardeno.desktop"],
  ] as const)("%s store page for %s", (edition, family, expected) => {
    expect(storePageUrl(edition, family)).toBe(expected);
  });
});
