// Tests of the main page's boot and its failure screen.
import { afterEach, describe, expect, it } from "vitest";
import { FakeShell, settle } from "../testing/fake-shell";
import { HostError } from "../host/host-error";
import type { AppStore } from "../state/state";
import { loadTranslator } from "../i18n/translator";
import { recordingActions } from "../views/view-test-kit";
import { boot, failureDetails, type BootEnv } from "./boot";

let root: HTMLElement;
afterEach(() => {
  root?.remove();
  document.documentElement.lang = "";
});

function env(overrides: Partial<BootEnv>): { env: BootEnv; clipboard: string[] } {
  root = document.createElement("div");
  root.id = "app";
  document.body.append(root);
  const clipboard: string[] = [];
  return {
    clipboard,
    env: {
      root,
      document,
      shell: null,
      startController: () => Promise.reject(new Error("not expected")),
      preview: () => Promise.reject(new Error("not expected")),
      writeClipboard: async (text) => void clipboard.push(text),
      ...overrides,
    },
  };
}

describe("boot", () => {
  it("inside the host: controller, document language, render, and only then the window", async () => {
    const shell = new FakeShell();
    const seen: string[] = [];
    let bootStore: AppStore | null = null;
    const { env: e } = env({
      shell,
      startController: async (store) => {
        bootStore = store;
        return {
          actions: recordingActions().actions,
          translator: await loadTranslator("ar"),
          ready: async () => {
            seen.push(`ready with ${root.querySelectorAll(".app").length} root, lang ${document.documentElement.lang}`);
          },
        };
      },
    });
    await boot(e);
    expect(seen).toEqual(["ready with 1 root, lang ar"]);
    expect(root.querySelector(".app")?.getAttribute("dir")).toBe("rtl");
    expect(bootStore!.get().session.kind).toBe("idle");
  });

  it.each([
    ["the window is shown", null, ["ready", "controller's later work", "page's later work"]],
    ["start-up fails", new Error("no window"), []],
  ] as const)("runs the work after the first paint only once %s", async (_, readyFails, expected) => {
    const seen: string[] = [];
    const { env: e } = env({
      shell: new FakeShell(),
      startController: async () => ({
        actions: recordingActions().actions,
        translator: await loadTranslator("en"),
        ready: async () => {
          if (readyFails) throw readyFails;
          seen.push("ready");
        },
        // The page's later work waits for the controller's to be in place.
        afterShown: async () => {
          await settle();
          seen.push("controller's later work");
        },
      }),
      afterShown: () => seen.push("page's later work"),
    });
    await boot(e);
    expect(seen).toEqual(expected);
  });

  it("replaces the first screen with the failure screen when its later part fails", async () => {
    const shell = new FakeShell().handle("dev_log", () => null);
    const { env: e } = env({
      shell,
      startController: async (_store, _shell, fail) => ({
        actions: recordingActions().actions,
        translator: await loadTranslator("en"),
        ready: () => shell.window.show("main"),
        afterShown: () => fail(new TypeError("engine chunk missing")),
      }),
    });
    await boot(e);
    await settle();
    expect(root.querySelector(".app")).toBeNull();
    expect(root.querySelector(".boot-failure pre")?.textContent).toMatch(/^TypeError: engine chunk missing\n/);
    expect(shell.commands("dev_log")).toEqual([{ line: expect.stringMatching(/^boot failed: TypeError: engine chunk missing/) }]);
  });

  it("inside the host is busy, with short language lists, until the window's later work is done", async () => {
    const options = () => [...root.querySelectorAll<HTMLSelectElement>("select")].map((select) => select.options.length);
    const busy = () => root.querySelector(".app")?.getAttribute("aria-busy") ?? null;
    const seen: Array<[string | null, number[]]> = [];
    const { env: e } = env({
      shell: new FakeShell(),
      startController: async (store) => {
        store.update({ target: "de" });
        return {
          actions: recordingActions().actions,
          translator: await loadTranslator("en"),
          ready: async () => void seen.push([busy(), options()]),
          afterShown: async () => void seen.push([busy(), options()]),
        };
      },
    });
    await boot(e);
    const [first, later] = [seen[0]!, seen[1]!];
    expect(first[0]).toBe("true");
    // "They speak": only "Detect automatically" (nothing chosen); "Translate into": only German.
    expect(first[1]).toEqual([1, 1]);
    expect(root.querySelector<HTMLSelectElement>("select[aria-label='Translate into']")?.value).toBe("de");
    expect(later).toEqual(first);
    expect(busy()).toBeNull();
    expect(options().every((count) => count >= 60)).toBe(true);
  });

  it("inside the host takes the settings sheet from the window's later work", async () => {
    let bootStore: AppStore | null = null;
    const seen: boolean[] = [];
    const sheetShown = () => root.querySelector(".later-sheet") !== null;
    const { env: e } = env({
      shell: new FakeShell(),
      startController: async (store) => {
        bootStore = store;
        store.update({ settingsOpen: true });
        return {
          actions: recordingActions().actions,
          translator: await loadTranslator("en"),
          ready: async () => void seen.push(sheetShown()),
          afterShown: async () => ({ settingsSheet: () => <div class="later-sheet" /> }),
        };
      },
    });
    await boot(e);
    expect(seen).toEqual([false]);
    expect(bootStore!.get().settingsOpen).toBe(true);
    expect(sheetShown()).toBe(true);
  });

  it("outside the host runs the preview mode and shows nothing through a host", async () => {
    const { env: e } = env({
      preview: async () => ({ actions: recordingActions().actions, translator: await loadTranslator("en") }),
    });
    await boot(e);
    expect(root.querySelector(".start-button")?.textContent).toBe("Start Listening");
    expect(document.documentElement.lang).toBe("en");
  });

  it("when the version cannot be read: the failure screen, the dev_log line, then the window", async () => {
    const shell = new FakeShell().handle("dev_log", () => null);
    const failure = new HostError("application version unavailable");
    const { env: e, clipboard } = env({ shell, startController: () => Promise.reject(failure) });
    await boot(e);
    await settle();
    const block = root.querySelector(".boot-failure")!;
    expect(root.children).toHaveLength(1);
    expect(block.querySelector("h1")?.textContent).toBe("Ardeno could not start");
    const details = block.querySelector("pre")?.textContent ?? "";
    expect(details).toBe(`HostError: application version unavailable\n${failure.stack}`);
    const copy = block.querySelector<HTMLButtonElement>("button.secondary-button")!;
    expect(copy.textContent).toBe("Copy details");
    copy.click();
    expect(clipboard).toEqual([details]);
    expect(shell.calls.map((c) => c.command)).toEqual(["dev_log"]);
    expect(shell.commands("dev_log")).toEqual([{ line: `boot failed: ${details}` }]);
    expect(shell.windowOps).toEqual(["show main"]);
  });

  it("shows the window even when dev_log fails, and replaces a half-rendered page", async () => {
    const shell = new FakeShell(); // no dev_log handler: the command fails
    const { env: e } = env({
      shell,
      startController: async () => ({
        actions: recordingActions().actions,
        translator: await loadTranslator("en"),
        ready: () => Promise.reject(new HostError("window gone")),
      }),
    });
    await boot(e);
    expect(root.querySelector(".app")).toBeNull();
    expect(root.querySelector(".boot-failure pre")?.textContent).toMatch(/^HostError: window gone\n/);
    expect(shell.windowOps).toEqual(["show main"]);
  });

  describe("the first screen kept between starts", () => {
    // One start inside the host: what it kept, and what happened before its controller started.
    async function start(served: { keptFor: string; markup: string } | null, key: string | null) {
      const shell = new FakeShell().handle("first_screen_keep", () => null);
      const { env: e } = env({ shell, keptScreenKey: key });
      if (served) {
        root.setAttribute("data-kept-for", served.keptFor);
        root.innerHTML = served.markup;
      }
      let beforeController: { windowOps: string[]; app: Element | null } | null = null;
      e.startController = async () => {
        beforeController = { windowOps: [...shell.windowOps], app: root.querySelector(".app") };
        return {
          actions: recordingActions().actions,
          translator: await loadTranslator("en"),
          ready: () => shell.window.show("main"),
        };
      };
      await boot(e);
      await settle();
      return { kept: shell.commands("first_screen_keep"), beforeController: beforeController!, app: root.querySelector(".app") };
    }

    it("is kept by one start, shown by the next before its code starts, and taken over", async () => {
      const first = await start(null, "k1");
      expect(first.beforeController.windowOps).toEqual([]);
      expect(first.kept).toEqual([
        { key: "k1", attributes: expect.objectContaining({ lang: "en" }), markup: expect.stringContaining("Start Listening") },
      ]);
      const markup = first.kept[0]!.markup as string;
      root.remove();

      const next = await start({ keptFor: "k1", markup }, "k1");
      expect(next.beforeController.windowOps).toEqual(["show main"]);
      expect(next.beforeController.app).not.toBeNull();
      // The first render took the kept elements over rather than drawing new ones.
      expect(next.app).toBe(next.beforeController.app);
      // It drew the same screen, so there was nothing new to keep.
      expect(next.kept).toEqual([]);
    });

    it.each([
      ["was kept for other settings", "k2"],
      ["comes after a crash", null],
    ] as const)("goes unseen when the start %s", async (_, key) => {
      const later = await start({ keptFor: "k1", markup: '<div class="app"><p class="stale">old</p></div>' }, key);
      expect(later.beforeController).toEqual({ windowOps: [], app: null });
      expect(root.querySelector(".stale")).toBeNull();
      expect(later.kept.map((k) => k.key)).toEqual(key === null ? [] : [key]);
    });
  });

  it.each([
    ["a string", "catalogue missing", "catalogue missing"],
    ["a number", 42, "42"],
    ["an error without stack", Object.assign(new RangeError("bad"), { stack: undefined }), "RangeError: bad\n"],
  ])("failure details of %s", (_name, value, expected) => {
    expect(failureDetails(value)).toBe(expected);
  });
});
