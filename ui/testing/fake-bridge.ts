// A fake host bridge for engine and wiring tests: captures the test drives by hand (push
// frames and events, see stops), scripted HTTP, link opening, deep links, updater and settings.
import type { HostBridge, OsInfo } from "../shell/bridge";
import type {
  CaptureEvent,
  CaptureEventCallback,
  CaptureHandle,
  CaptureSource,
  FrameCallback,
  MicrophoneInfo,
  StartOptions,
} from "../shell/capture";
import { HostError } from "../shell/host-error";
import type { HttpRequest, HttpResponse } from "../shell/http";
import type { SettingsObject } from "../shell/settings";
import type { InstallKind, UpdateOffer, UpdaterBridge } from "../shell/updater";

/** One capture started through the fake bridge. */
export class FakeCapture {
  stopped = false;

  constructor(
    readonly id: number,
    readonly source: CaptureSource,
    readonly options: StartOptions,
    private readonly onFrame: FrameCallback,
    private readonly onEvent: CaptureEventCallback,
  ) {}

  /** Delivers samples as one PCM message would (ignored after stop). */
  frame(samples: Int16Array | readonly number[]): void {
    if (!this.stopped) this.onFrame(samples instanceof Int16Array ? samples : Int16Array.from(samples));
  }

  /** Delivers a capture event (ignored after stop). */
  event(event: CaptureEvent): void {
    if (!this.stopped) this.onEvent(event);
  }

  /** A "started" event with the usual backend of the source. */
  started(device: string | null = "Test device", fallbackReason: string | null = null): void {
    this.event({
      kind: "started",
      source: this.source,
      backend: this.source === "microphone" ? "microphone" : "endpoint_loopback",
      device,
      fallback_reason: fallbackReason,
    });
  }

  /** An "ended" event. */
  ended(reason: Extract<CaptureEvent, { kind: "ended" }>["reason"], detail: string | null = null): void {
    this.event({ kind: "ended", reason, detail });
  }
}

export class FakeHostBridge implements HostBridge {
  readonly captures: FakeCapture[] = [];
  /** When set, the next `startCapture` calls fail with this text. */
  captureFailure: string | null = null;
  private nextCaptureId = 1;

  async startCapture(
    source: CaptureSource,
    options: StartOptions,
    onFrame: FrameCallback,
    onEvent: CaptureEventCallback,
  ): Promise<CaptureHandle> {
    if (this.captureFailure !== null) throw new HostError(this.captureFailure);
    const capture = new FakeCapture(this.nextCaptureId++, source, options, onFrame, onEvent);
    this.captures.push(capture);
    return {
      stop: async () => {
        capture.stopped = true;
      },
    };
  }

  /** The captures not stopped yet. */
  running(): FakeCapture[] {
    return this.captures.filter((c) => !c.stopped);
  }

  /** The latest capture of a source. */
  capture(source: CaptureSource): FakeCapture {
    const found = [...this.captures].reverse().find((c) => c.source === source);
    if (!found) throw new Error(`no ${source} capture was started`);
    return found;
  }

  microphones: MicrophoneInfo[] | string = [];

  async listMicrophones(): Promise<MicrophoneInfo[]> {
    if (typeof this.microphones === "string") throw new HostError(this.microphones);
    return this.microphones;
  }

  readonly httpRequests: HttpRequest[] = [];
  /** Answers each request; a string rejects with that text (a transport failure). */
  httpHandler: (request: HttpRequest) => HttpResponse | string | Promise<HttpResponse | string> = () => ({
    status: 404,
    json: null,
  });

  async http(request: HttpRequest): Promise<HttpResponse> {
    this.httpRequests.push(request);
    const answer = await this.httpHandler(request);
    if (typeof answer === "string") throw new HostError(answer);
    return answer;
  }

  readonly openedUrls: string[] = [];
  openUrlFailure: string | null = null;

  async openUrl(url: string): Promise<void> {
    if (this.openUrlFailure !== null) throw new HostError(this.openUrlFailure);
    this.openedUrls.push(url);
  }

  startLinks: string[] = [];
  deepLinksFailure: string | null = null;
  private readonly linkHandlers = new Set<(url: string) => void>();

  async onDeepLink(handler: (url: string) => void): Promise<() => void> {
    if (this.deepLinksFailure !== null) throw new HostError(this.deepLinksFailure);
    for (const url of this.startLinks) handler(url);
    this.linkHandlers.add(handler);
    return () => void this.linkHandlers.delete(handler);
  }

  /** Delivers a newly opened link. */
  openLink(url: string): void {
    for (const handler of [...this.linkHandlers]) handler(url);
  }

  osInfo: OsInfo = { family: "linux", version: "12", arch: "x86_64" };

  os(): OsInfo {
    return this.osInfo;
  }

  version: string | HostError = "0.5.0";

  async appVersion(): Promise<string> {
    if (this.version instanceof HostError) throw this.version;
    return this.version;
  }

  /** The updater's scripted answers. */
  offer: { version: string; progress: Array<[number, number | null]>; downloadFailure?: string; installFailure?: string } | null = null;
  checkFailure: string | null = null;
  installKindValue: InstallKind = "installed";
  packageFamily: string | null = null;
  readonly updaterCalls: string[] = [];

  readonly updater: UpdaterBridge = {
    check: async () => {
      this.updaterCalls.push("check");
      if (this.checkFailure !== null) throw new HostError(this.checkFailure);
      const offer = this.offer;
      if (!offer) return null;
      const result: UpdateOffer = {
        version: offer.version,
        download: async (onProgress) => {
          this.updaterCalls.push("download");
          for (const [done, total] of offer.progress) onProgress(done, total);
          if (offer.downloadFailure !== undefined) throw new HostError(offer.downloadFailure);
        },
        install: async () => {
          this.updaterCalls.push("install");
          if (offer.installFailure !== undefined) throw new HostError(offer.installFailure);
        },
      };
      return result;
    },
    installKind: async () => this.installKindValue,
    packageFamilyName: async () => this.packageFamily,
  };

  /** What `settings.load` answers, and every object saved, as copies. */
  stored: SettingsObject = {};
  readonly saves: SettingsObject[] = [];

  readonly settings = {
    load: (): SettingsObject => structuredClone(this.stored),
    save: (settings: SettingsObject): void => {
      this.stored = structuredClone(settings);
      this.saves.push(structuredClone(settings));
    },
  };

  windowShown = 0;
  showFailure: string | null = null;

  async showMainWindow(): Promise<void> {
    if (this.showFailure !== null) throw new HostError(this.showFailure);
    this.windowShown++;
  }
}
