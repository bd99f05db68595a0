// Tests of the cross-window session lock.
import { describe, expect, it } from "vitest";
import { FakeLocks } from "../testing/fake-locks";
import { settle } from "../testing/fake-shell";
import { acquireSessionLock, type LockManagerLike } from "./session-lock";

describe("acquireSessionLock", () => {
  it("holds the named lock until released", async () => {
    const locks = new FakeLocks();
    const release = acquireSessionLock("ardeno-session", locks);
    await settle();
    expect(locks.held.has("ardeno-session")).toBe(true);
    release();
    await settle();
    expect(locks.held.size).toBe(0);
    expect(locks.log).toEqual(["grant ardeno-session", "release ardeno-session"]);
  });

  it("does not wait for the grant, and a release before the grant releases on the grant", async () => {
    const locks = new FakeLocks(false);
    const release = acquireSessionLock("ardeno-session", locks);
    release();
    expect(locks.log).toEqual([]);
    locks.grantNext();
    await settle();
    expect(locks.log).toEqual(["grant ardeno-session", "release ardeno-session"]);
    expect(locks.held.size).toBe(0);
  });

  it("keeps a second holder waiting until the first releases", async () => {
    const locks = new FakeLocks();
    const first = acquireSessionLock("ardeno-session", locks);
    const second = acquireSessionLock("ardeno-session", locks);
    await settle();
    expect(locks.waiting).toHaveLength(1);
    first();
    await settle();
    expect(locks.log).toEqual(["grant ardeno-session", "release ardeno-session", "grant ardeno-session"]);
    second();
  });

  it("is harmless to release twice", async () => {
    const locks = new FakeLocks();
    const release = acquireSessionLock("ardeno-session", locks);
    release();
    release();
    await settle();
    expect(locks.log).toEqual(["grant ardeno-session", "release ardeno-session"]);
  });

  it("does nothing without named locks", () => {
    const release = acquireSessionLock("ardeno-session", undefined);
    expect(() => {
      release();
      release();
    }).not.toThrow();
  });

  it("ignores a request that fails, at once or later", async () => {
    const throwing: LockManagerLike = {
      request() {
        throw new Error("SecurityError");
      },
    };
    const rejecting: LockManagerLike = { request: () => Promise.reject(new Error("AbortError")) };
    expect(() => acquireSessionLock("ardeno-session", throwing)()).not.toThrow();
    acquireSessionLock("ardeno-session", rejecting)();
    await settle();
  });
});
