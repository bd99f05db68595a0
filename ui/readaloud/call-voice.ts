// "Ardeno voice" follows the settings: it exists while conversation mode and "speak my
// translation into the call" are both on, and goes when either is turned off or the page ends.
// A device that cannot be made, or that goes away, is said in plain words; read-aloud then reads
// my translation on the speakers.
import type { CallVoiceEvent, CallVoiceOpened } from "../host/voice";
import { errorText } from "../host/host-error";
import type { MessageKey } from "../i18n/message-keys";
import { addNotice, dismissNotices } from "../state/notices";
import type { AppStore, CallVoiceProblem } from "../state/state";
import type { CallSink } from "./call-sink";

export const CALL_VOICE_NOTICE_ID = "callVoice";
/** The device's name as call apps list it: a name, never translated. */
export const CALL_VOICE_DEVICE = "Ardeno voice";

export const CALL_VOICE_PROBLEM_KEY: Record<CallVoiceProblem, MessageKey> = {
  permission: "callVoice.failedPermission",
  unsupported: "callVoice.failedUnsupported",
  no_server: "callVoice.failedNoServer",
  failed: "callVoice.failed",
  ended: "callVoice.ended",
};

export interface CallVoiceDeps {
  store: AppStore;
  open(onEvent: (event: CallVoiceEvent) => void): Promise<CallVoiceOpened>;
  sink: CallSink;
  /** The voice into the call stopped (the device closed or went away). */
  onClosed(): void;
  log(line: string): void;
}

interface Opened {
  close(): Promise<void>;
}

export class CallVoice {
  private generation = 0;
  private device: Opened | null = null;
  private wanted = false;

  constructor(private readonly deps: CallVoiceDeps) {}

  /** Follows the store from now on; answers the unsubscribe. */
  start(): () => void {
    this.update();
    return this.deps.store.subscribe(() => this.update());
  }

  private update(): void {
    const { conversation, speakIntoCall } = this.deps.store.get();
    const wanted = conversation && speakIntoCall;
    if (wanted === this.wanted) return;
    this.wanted = wanted;
    this.generation += 1;
    if (wanted) void this.open(this.generation);
    else this.close();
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
    addNotice(store, {
      id: CALL_VOICE_NOTICE_ID,
      level: "warning",
      key: CALL_VOICE_PROBLEM_KEY[problem],
      params: { device: CALL_VOICE_DEVICE },
    });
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
    }
    return device;
  }
}
