// A fake host bridge for engine and wiring tests: captures the test drives by hand (the one
// fake capture host), scripted HTTP, link opening, deep links, updater and settings.
import type { HostBridge, OsInfo } from "../host/bridge";
import type { CaptureEventCallback, CaptureHandle, CaptureSource, FrameCallback, MicrophoneInfo, StartOptions } from "../host/capture";
import { HostError } from "../host/host-error";
import type { HttpRequest, HttpResponse } from "../host/http";
import type { SavedFile, SaveFileRequest } from "../host/save-file";
import type { SettingsObject } from "../host/settings-storage";
import type { InstallKind, UpdateOffer, UpdaterBridge } from "../host/updater";
import { FakeCapture, FakeCaptureHost } from "./fake-capture";

export { FakeCapture } from "./fake-capture";

export class FakeHostBridge implements HostBridge {
  /** Captures answer at once; the test sends their frames and events by hand. */
  readonly captureHost = new FakeCaptureHost();
  readonly captures: FakeCapture[] = this.captureHost.captures;

  /** When set, every `startCapture` fails with this text. */
  get captureFailure(): string | null {
    return this.captureHost.failure;
  }

  set captureFailure(text: string | null) {
    this.captureHost.failure = text;
  }

  startCapture(
    source: CaptureSource,
    options: StartOptions,
    onFrame: FrameCallback,
    onEvent: CaptureEventCallback,
  ): Promise<CaptureHandle> {
    return this.captureHost.startCapture(source, options, onFrame, onEvent);
  }

  /** The captures not stopped yet. */
  running(): FakeCapture[] {
    return this.captureHost.running();
  }

  /** The latest capture of a source. */
  capture(source: CaptureSource): FakeCapture {
    return this.captureHost.lastOf(source);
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

  readonly saveRequests: SaveFileRequest[] = [];
  /** What the next save dialogs answer: a chosen file, a cancel (null), or the host's failure text. */
  saveAnswer: SavedFile | null | { failure: string } = null;

  async saveFile(request: SaveFileRequest): Promise<SavedFile | null> {
    this.saveRequests.push(request);
    const answer = this.saveAnswer;
    if (answer !== null && "failure" in answer) throw new HostError(answer.failure);
    return answer;
  }
}
