// Read-aloud between the captions and the speaker: rows to utterances, one key per utterance with
// a spare minted ahead (or, on the local engine, one key kept for every utterance), the echo gate
// with its tail, on/off, session end, failures to notices.
import { cloudErrorNotice } from "../engine/classify";
import type { CloudError } from "../engine/cloud-error";
import type { KeyResult } from "../engine/keys";
import type { OpenTextSocket } from "../engine/socket";
import { errorText } from "../host/host-error";
import { baseLanguage } from "../i18n/languages";
import { addNotice, dismissNotices } from "../state/notices";
import type { AppStore, CaptionRow } from "../state/state";
import type { TimerHandle, Timers } from "../state/timers";
import { ReadAloudSpeaker, type SinkPort, type SpeakerFailure } from "./speaker";
import { PACE_SPEED, resolveVoice } from "./synthesis";

export const NOTICE_ID = "readAloud";
export const SPARE_MAX_AGE_MS = 240000;
export const GATE_TAIL_MS = 400;
/** A kept key is replaced this long before it expires. */
export const KEPT_KEY_MARGIN_MS = 60000;

export interface ReadAloudControllerDeps {
  store: AppStore;
  mintKey(): Promise<KeyResult>;
  /**
   * The local engine checks the key on every socket but does not spend it: one key serves every
   * utterance until shortly before it expires, instead of a request per sentence.
   */
  keepKey?: boolean;
  openSocket: OpenTextSocket;
  /** The synthesis endpoint address. */
  endpoint: string;
  sink: SinkPort;
  /** Into the call ("Ardeno voice"): my own translation in a conversation. */
  callSink?: SinkPort;
  timers: Timers;
  log(line: string): void;
}

/** The key service refused read-aloud a key; carries the service's error. */
export class ReadAloudKeyRefused extends Error {
  constructor(readonly cloudError: CloudError) {
    super("read-aloud key refused");
    this.name = "ReadAloudKeyRefused";
  }
}

interface Spare {
  readonly result: Promise<KeyResult>;
  readonly at: number;
}

export class ReadAloudController {
  readonly speech: ReadAloudSpeaker;
  /** Its own queue, since the two sides may speak at once; not heard here, so no echo gate. */
  readonly callSpeech: ReadAloudSpeaker | null;
  private gate = false;
  private tail: TimerHandle | null = null;
  private spare: Spare | null = null;
  private kept: Promise<KeyResult> | null = null;

  constructor(private readonly deps: ReadAloudControllerDeps) {
    this.speech = new ReadAloudSpeaker({
      key: () => this.key(),
      openSocket: deps.openSocket,
      endpoint: deps.endpoint,
      sink: deps.sink,
      timers: deps.timers,
      log: deps.log,
      onSpeaking: (on) => this.speakingChanged(on),
      onError: (failure) => this.failed(failure),
    });
    this.callSpeech = deps.callSink
      ? new ReadAloudSpeaker({
          key: () => this.key(),
          openSocket: deps.openSocket,
          endpoint: deps.endpoint,
          sink: deps.callSink,
          timers: deps.timers,
          log: deps.log,
          onSpeaking: () => {},
          onError: (failure) => this.failed(failure, "call"),
        })
      : null;
  }

  rowsAdded(rows: readonly CaptionRow[]): void {
    const { readAloud, conversation, speakIntoCall, callVoice, voice, speechPace } = this.deps.store.get();
    const speed = PACE_SPEED[speechPace] ?? null;
    for (const row of rows) {
      if (row.translation === null) continue;
      const language = baseLanguage(row.target) ?? row.target;
      // In a conversation my own words, translated for the other person, are read into the call
      // when the user asked for that, and never to me otherwise.
      if (conversation && row.lane === "microphone") {
        if (!speakIntoCall) continue;
        if (callVoice.phase === "ready" && this.callSpeech) this.callSpeech.enqueue(row.translation, language, resolveVoice(voice), speed);
        // Without the device the speakers stand in, so that the other person can still hear it.
        else if (callVoice.phase === "failed") this.speech.enqueue(row.translation, language, resolveVoice(voice), speed);
        continue;
      }
      if (readAloud) this.speech.enqueue(row.translation, language, resolveVoice(voice), speed);
    }
  }

  /** The device into the call went: what it still had to say goes with it. */
  callStopped(): void {
    this.callSpeech?.stop();
  }

  echoGate(): boolean {
    return this.gate;
  }

  setEnabled(on: boolean): void {
    this.deps.store.update({ readAloud: on });
    dismissNotices(this.deps.store, NOTICE_ID);
    if (!on) {
      this.speech.stop();
      this.spare = null;
      this.kept = null;
    }
  }

  sessionEnded(): void {
    this.speech.stop();
    this.callSpeech?.stop();
    this.spare = null;
    this.kept = null;
  }

  // ---- keys ----------------------------------------------------------------------------------

  private async key(): Promise<string> {
    if (this.deps.keepKey === true) return this.keptKey();
    const spare = this.spare;
    this.spare = null;
    let result: KeyResult | null = null;
    if (spare && this.deps.timers.now() - spare.at < SPARE_MAX_AGE_MS) {
      const had = await spare.result;
      if (had.ok) result = had;
    }
    result ??= await this.deps.mintKey();
    if (!result.ok) throw new ReadAloudKeyRefused(result.error);
    this.mintSpare();
    return result.value.apiKey;
  }

  private async keptKey(): Promise<string> {
    const held = this.kept;
    if (held) {
      const had = await held;
      if (had.ok && had.value.expiresAt - this.deps.timers.now() > KEPT_KEY_MARGIN_MS) return had.value.apiKey;
      if (this.kept === held) this.kept = null;
    }
    // Shared by utterances that ask at once, so that they wait for the same request.
    const minted = (this.kept ??= this.deps.mintKey());
    const result = await minted;
    if (result.ok) return result.value.apiKey;
    if (this.kept === minted) this.kept = null;
    throw new ReadAloudKeyRefused(result.error);
  }

  private mintSpare(): void {
    if (this.spare || !this.deps.store.get().readAloud) return;
    const result = this.deps.mintKey();
    // A spare that is never used must not surface as an unhandled failure.
    result.catch(() => {});
    this.spare = { result, at: this.deps.timers.now() };
  }

  // ---- echo gate -----------------------------------------------------------------------------

  private speakingChanged(on: boolean): void {
    this.deps.store.update({ speaking: on });
    this.tail?.cancel();
    this.tail = null;
    if (on) {
      this.gate = true;
      return;
    }
    this.tail = this.deps.timers.after(GATE_TAIL_MS, () => {
      this.tail = null;
      this.gate = false;
    });
  }

  // ---- failures ------------------------------------------------------------------------------

  private failed(failure: SpeakerFailure, into: "speakers" | "call" = "speakers"): void {
    const { store } = this.deps;
    if (failure.kind === "credential" && into === "call") {
      // The sentence is skipped; the next one asks for a key again.
      this.deps.log(`[read-aloud] key for the call failed: ${errorText(failure.cause)}`);
      addNotice(store, { id: NOTICE_ID, level: "warning", key: "notice.readAloudFailed" });
      return;
    }
    if (failure.kind === "credential") {
      // Only the toolbar switch goes off; the saved setting stays for the next start.
      store.update({ readAloud: false });
      this.spare = null;
      this.kept = null;
      const cause = failure.cause;
      if (cause instanceof ReadAloudKeyRefused) {
        addNotice(store, cloudErrorNotice(NOTICE_ID, cause.cloudError));
      } else {
        this.deps.log(`[read-aloud] key failed: ${errorText(cause)}`);
        addNotice(store, { id: NOTICE_ID, level: "warning", key: "notice.readAloudOff" });
      }
      return;
    }
    this.deps.log(`[read-aloud] sentence skipped: ${failure.code ?? "-"} ${failure.message ?? ""}`);
    // The engine no longer knows the kept key (it was restarted): the next utterance asks anew.
    if (failure.code === "unauthenticated" || failure.code === "401") this.kept = null;
    addNotice(store, {
      id: NOTICE_ID,
      level: "warning",
      key: "notice.readAloudFailed",
      ...(failure.code === null ? {} : { code: failure.code }),
    });
  }
}
