// Tests of the shortcuts part against a host that answers when the test says.
import { describe, expect, it } from "vitest";
import { HostError } from "../host/host-error";
import type { ShortcutRequestNative, ShortcutsHost } from "../host/shortcuts";
import { createAppStore } from "../state/state";
import { settle } from "../testing/fake-shell";
import { ShortcutController, readShortcutStatus } from "./controller";

class FakeShortcutsHost implements ShortcutsHost {
  readonly requests: ShortcutRequestNative[] = [];
  readonly answers: Array<{ resolve(value: unknown): void; reject(error: Error): void }> = [];
  status: ((value: unknown) => void) | null = null;
  activated: ((id: string) => void) | null = null;
  apply(request: ShortcutRequestNative): Promise<unknown> {
    this.requests.push(request);
    return new Promise((resolve, reject) => this.answers.push({ resolve, reject }));
  }
  onStatus(handler: (value: unknown) => void) {
    this.status = handler;
    return () => (this.status = null);
  }
  onActivated(handler: (id: string) => void) {
    this.activated = handler;
    return () => (this.activated = null);
  }
}

function setup() {
  const store = createAppStore();
  const host = new FakeShortcutsHost();
  const ran: string[] = [];
  const log: string[] = [];
  const controller = new ShortcutController({ store, host, describe: (a) => `do ${a}`, run: (a) => ran.push(a), log: (l) => log.push(l) });
  return { store, host, ran, log, controller };
}

const status = (state: string, backend = "x11") => ({ backend, bindings: [{ id: "listen", state, trigger: "" }] });

describe("the shortcuts part", () => {
  it("keeps only the answer to the latest request, and later status from the host", async () => {
    const s = setup();
    s.controller.start();
    s.controller.apply();
    s.host.answers[1]!.resolve(status("active"));
    s.host.answers[0]!.resolve(status("off"));
    await settle();
    expect(s.store.get().shortcutStatus?.bindings.listen?.state).toBe("active");
    s.host.status!({ backend: "portal", bindings: [{ id: "listen", state: "active", trigger: "Ctrl+Alt+L" }] });
    expect(s.store.get().shortcutStatus).toEqual({
      backend: "portal",
      reason: null,
      bindings: { listen: { state: "active", trigger: "Ctrl+Alt+L" } },
    });
    expect(s.host.requests[0]!.bindings.map((b) => b.description)).toEqual(["do listen", "do overlay", "do lock", "do readAloud"]);
  });

  it("reports a host without shortcuts as none, and logs why", async () => {
    const s = setup();
    s.controller.start();
    s.host.answers[0]!.reject(new HostError("not found"));
    await settle();
    expect(s.store.get().shortcutStatus).toEqual({ backend: "none", reason: null, bindings: {} });
    expect(s.log).toEqual(["shortcuts unavailable: not found"]);
  });

  it("runs a press only while shortcuts are on, and stops listening when stopped", () => {
    const s = setup();
    s.controller.start();
    s.host.activated!("listen");
    s.store.update({ shortcuts: { ...s.store.get().shortcuts, enabled: true } });
    s.host.activated!("listen");
    s.host.activated!("unknown");
    s.controller.stop();
    expect(s.ran).toEqual(["listen"]);
    expect([s.host.activated, s.host.status]).toEqual([null, null]);
  });

  it.each([
    [
      { backend: "none", reason: "wayland", bindings: [] },
      { backend: "none", reason: "wayland", bindings: {} },
    ],
    [
      {
        backend: "x11",
        bindings: [
          { id: "lock", state: "taken" },
          { id: "lock2", state: "active" },
          { id: "listen", state: "weird" },
        ],
      },
      { backend: "keyGrabs", reason: null, bindings: { lock: { state: "taken", trigger: null } } },
    ],
    [{ backend: "dbus", bindings: [] }, null],
    [{ backend: "x11" }, null],
    ["x11", null],
  ])("reads the host's %j as %j", (wire, read) => {
    expect(readShortcutStatus(wire)).toEqual(read);
  });
});
