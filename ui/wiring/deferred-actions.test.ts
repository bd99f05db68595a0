// Tests of the actions the first screen holds until the engine side has loaded.
import { describe, expect, it } from "vitest";
import type { Actions } from "../views/actions";
import { recordingActions } from "../views/view-test-kit";
import { deferredActions } from "./deferred-actions";

describe("deferredActions", () => {
  it("runs the calls made before the actions arrived once they do, in order, then calls straight through", async () => {
    const deferred = deferredActions(() => true);
    const { actions: real, calls } = recordingActions();
    deferred.actions.setTarget("de");
    deferred.actions.start();
    const copied = deferred.actions.copyDiagnostics();
    expect(calls).toEqual([]);
    deferred.arrive(real);
    expect(calls).toEqual([["setTarget", "de"], ["start"], ["copyDiagnostics"]]);
    await expect(copied).resolves.toBeUndefined();
    deferred.actions.stop();
    expect(calls.at(-1)).toEqual(["stop"]);
  });

  it("hands a waiting call the real action's result or failure", async () => {
    const deferred = deferredActions(() => true);
    const saved = deferred.actions.saveTranscript();
    const copied = deferred.actions.copyTranscript();
    deferred.arrive({
      saveTranscript: () => Promise.reject(new Error("disk full")),
      copyTranscript: () => {
        throw new Error("no clipboard");
      },
    } as unknown as Actions);
    await expect(saved).rejects.toThrow("disk full");
    await expect(copied).rejects.toThrow("no clipboard");
  });

  it("answers whether a notice action is offered before the actions arrive, then asks them", () => {
    const deferred = deferredActions((action) => action !== "openSoundSettings");
    expect(deferred.actions.noticeActionOffered?.("openSoundSettings")).toBe(false);
    expect(deferred.actions.noticeActionOffered?.("retry")).toBe(true);
    deferred.arrive({ noticeActionOffered: () => true } as unknown as Actions);
    expect(deferred.actions.noticeActionOffered?.("openSoundSettings")).toBe(true);
  });

  it("is not taken for a promise when awaited", async () => {
    const deferred = deferredActions(() => true);
    expect(await Promise.resolve(deferred.actions)).toBe(deferred.actions);
  });
});
