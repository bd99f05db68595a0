// "Ardeno voice" follows the settings: it exists while conversation mode and "speak my
// translation into the call" are both on, and goes when either is turned off or the page ends.
// A device that cannot be made, or that goes away, is said in plain words; read-aloud then reads
// my translation on the speakers. With "also send my own voice" the host mixes the microphone the
// microphone lane records into the device, quieter, and follows that microphone's choice; if it
// cannot, that is said too, and the translation still goes into the call.
import type { CallVoiceEvent, CallVoiceOpened, OwnVoiceAnswer, OwnVoiceFailure } from "../host/voice";
import { errorText } from "../host/host-error";
import type { MessageKey } from "../i18n/message-keys";
import { addNotice, dismissNotices } from "../state/notices";
import type { AppStore, CallVoiceProblem, OwnVoiceProblem } from "../state/state";
import type { CallSink } from "./call-sink";

export const CALL_VOICE_NOTICE_ID = "callVoice";
export const OWN_VOICE_NOTICE_ID = "callVoiceOwn";
/** The device's name as call apps list it: a name, never translated. */
export const CALL_VOICE_DEVICE = "Ardeno voice";

export const CALL_VOICE_PROBLEM_KEY: Record<CallVoiceProblem, MessageKey> = {
  permission: "callVoice.failedPermission",
  unsupported: "callVoice.failedUnsupported",
  no_server: "callVoice.failedNoServer",
  failed: "callVoice.failed",
  ended: "callVoice.ended",
};

export const OWN_VOICE_PROBLEM_KEY: Record<OwnVoiceProblem, MessageKey> = {
  microphone: "callVoice.ownVoiceFailedMicrophone",
  permission: "callVoice.ownVoiceFailedPermission",
  unsupported: "callVoice.ownVoiceFailedUnsupported",
  failed: "callVoice.ownVoiceFailed",
};

function ownVoiceProblem(failure: OwnVoiceFailure): OwnVoiceProblem {
  return failure === "microphone" || failure === "permission" || failure === "unsupported" ? failure : "failed";
}

export interface CallVoiceDeps {
  store: AppStore;
  open(onEvent: (event: CallVoiceEvent) => void): Promise<CallVoiceOpened>;
  sink: CallSink;
  /** The voice into the call stopped (the device closed or went away). */
  onClosed(): void;
  log(line: string): void;
}

interface Opened {
  ownVoice(on: boolean, microphoneId: string | null): Promise<OwnVoiceAnswer>;
  close(): Promise<void>;
}

/** What my own voice is asked to be: off, or from this microphone choice. */
type OwnVoiceWish = { on: false } | { on: true; microphoneId: string | null };

export class CallVoice {
  private generation = 0;
  private device: Opened | null = null;
  private wanted = false;
  private ownWish: OwnVoiceWish = { on: false };
  /** The host takes my own voice's changes one after the other, in the order they were made. */
  private ownQueue: Promise<void> = Promise.resolve();

  constructor(private readonly deps: CallVoiceDeps) {}

  /** Follows the store from now on; answers the unsubscribe. */
  start(): () => void {
    this.update();
    return this.deps.store.subscribe(() => this.update());
  }

  private update(): void {
    const { conversation, speakIntoCall } = this.deps.store.get();
    const wanted = conversation && speakIntoCall;
    if (wanted !== this.wanted) {
      this.wanted = wanted;
      this.generation += 1;
      if (wanted) void this.open(this.generation);
      else this.close();
    }
    this.followOwnVoice();
  }

  private followOwnVoice(): void {
    const { sendOwnVoice, microphoneId } = this.deps.store.get();
    const device = this.device;
    const wish: OwnVoiceWish = device && sendOwnVoice ? { on: true, microphoneId } : { on: false };
    const last = this.ownWish;
    if (wish.on === last.on && (!wish.on || (last.on && wish.microphoneId === last.microphoneId))) return;
    this.ownWish = wish;
    if (!device) return;
    const { store, log } = this.deps;
    if (!wish.on) {
      dismissNotices(store, OWN_VOICE_NOTICE_ID);
      store.update({ ownVoice: { phase: "off" } });
    } else {
      store.update({ ownVoice: { phase: "mixing" } });
    }
    const current = () => this.ownWish === wish && this.device === device;
    this.ownQueue = this.ownQueue.then(async () => {
      if (!current()) return;
      let answer: OwnVoiceAnswer;
      try {
        answer = await device.ownVoice(wish.on, wish.on ? wish.microphoneId : null);
      } catch (error) {
        answer = { ok: false, failure: "failed", detail: errorText(error) };
      }
      if (!wish.on || !current()) return;
      if (answer.ok) {
        log("[read-aloud] my own voice goes into Ardeno voice");
        dismissNotices(store, OWN_VOICE_NOTICE_ID);
        store.update({ ownVoice: { phase: "on" } });
        return;
      }
      log(`[read-aloud] my own voice cannot go into Ardeno voice: ${answer.failure} ${answer.detail}`);
      const problem = ownVoiceProblem(answer.failure);
      store.update({ ownVoice: { phase: "failed", problem } });
      this.warn(OWN_VOICE_NOTICE_ID, OWN_VOICE_PROBLEM_KEY[problem]);
    });
  }

  private async open(generation: number): Promise<void> {
    const { store, log } = this.deps;
    store.update({ callVoice: { phase: "opening" } });
    let opened: CallVoiceOpened;
    try {
      opened = await this.deps.open((event) => this.event(generation, event));
    } catch (error) {
      opened = { ok: false, failure: "failed", detail: errorText(error) };
    }
    if (generation !== this.generation) {
      if (opened.ok) void opened.device.close().catch(() => {});
      return;
    }
    if (!opened.ok) {
      log(`[read-aloud] Ardeno voice unavailable: ${opened.failure} ${opened.detail}`);
      return this.failed(opened.failure);
    }
    log("[read-aloud] Ardeno voice ready");
    this.device = opened.device;
    this.deps.sink.attach(opened.device);
    dismissNotices(store, CALL_VOICE_NOTICE_ID);
    store.update({ callVoice: { phase: "ready" } });
    this.followOwnVoice();
  }

  private event(generation: number, event: CallVoiceEvent): void {
    if (generation !== this.generation) return;
    if (event.kind === "drained") return this.deps.sink.drainedTo(event.seq);
    this.deps.log(`[read-aloud] Ardeno voice ended: ${event.detail}`);
    this.detach();
    this.failed("ended");
  }

  private failed(problem: CallVoiceProblem): void {
    const { store } = this.deps;
    store.update({ callVoice: { phase: "failed", problem } });
    this.warn(CALL_VOICE_NOTICE_ID, CALL_VOICE_PROBLEM_KEY[problem]);
  }

  private warn(id: string, key: MessageKey): void {
    addNotice(this.deps.store, { id, level: "warning", key, params: { device: CALL_VOICE_DEVICE } });
  }

  private close(): void {
    const device = this.detach();
    dismissNotices(this.deps.store, CALL_VOICE_NOTICE_ID);
    this.deps.store.update({ callVoice: { phase: "off" } });
    device?.close().catch((error: unknown) => this.deps.log(`[read-aloud] Ardeno voice close failed: ${errorText(error)}`));
  }

  private detach(): Opened | null {
    const device = this.device;
    this.device = null;
    if (device) {
      this.deps.sink.attach(null);
      this.deps.onClosed();
      // My own voice goes with the device, on the host too.
      this.ownWish = { on: false };
      dismissNotices(this.deps.store, OWN_VOICE_NOTICE_ID);
      this.deps.store.update({ ownVoice: { phase: "off" } });
    }
    return device;
  }
}
