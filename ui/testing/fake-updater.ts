// A host updater whose answers the test releases one at a time, so checks, downloads and installs
// can be caught while they are under way.
import { HostError } from "../host/host-error";
import type { InstallKind, UpdateOffer, UpdaterBridge } from "../host/updater";

interface Pending<T> {
  resolve(value: T): void;
  reject(error: Error): void;
}

export class FakeUpdater implements UpdaterBridge {
  kind: InstallKind | HostError = "installed";
  family: string | HostError | null = null;
  readonly calls: string[] = [];
  private readonly checks: Pending<UpdateOffer | null>[] = [];
  private downloadCall: { onProgress: (done: number, total: number | null) => void; pending: Pending<void> } | null = null;
  private readonly installs: Pending<void>[] = [];

  async installKind(): Promise<InstallKind> {
    if (this.kind instanceof HostError) throw this.kind;
    return this.kind;
  }

  async packageFamilyName(): Promise<string | null> {
    if (this.family instanceof HostError) throw this.family;
    return this.family;
  }

  check(): Promise<UpdateOffer | null> {
    this.calls.push("check");
    return new Promise((resolve, reject) => this.checks.push({ resolve, reject }));
  }

  /** Checks asked for and not yet answered. */
  get pendingChecks(): number {
    return this.checks.length;
  }

  /** Answers the oldest open check with an offer of `version`, or none. */
  answer(version: string | null): void {
    const pending = this.checks.shift();
    if (!pending) throw new Error("no check is waiting");
    pending.resolve(version === null ? null : this.offer(version));
  }

  failCheck(text: string): void {
    const pending = this.checks.shift();
    if (!pending) throw new Error("no check is waiting");
    pending.reject(new HostError(text));
  }

  progress(done: number, total: number | null): void {
    if (!this.downloadCall) throw new Error("no download is running");
    this.downloadCall.onProgress(done, total);
  }

  finishDownload(failure?: string): void {
    const call = this.downloadCall;
    if (!call) throw new Error("no download is running");
    this.downloadCall = null;
    if (failure === undefined) call.pending.resolve();
    else call.pending.reject(new HostError(failure));
  }

  finishInstall(failure?: string): void {
    const pending = this.installs.shift();
    if (!pending) throw new Error("no install is running");
    if (failure === undefined) pending.resolve();
    else pending.reject(new HostError(failure));
  }

  private offer(version: string): UpdateOffer {
    return {
      version,
      download: (onProgress) => {
        this.calls.push(`download ${version}`);
        return new Promise<void>((resolve, reject) => {
          this.downloadCall = { onProgress, pending: { resolve, reject } };
        });
      },
      install: () => {
        this.calls.push(`install ${version}`);
        return new Promise<void>((resolve, reject) => this.installs.push({ resolve, reject }));
      },
    };
  }
}

/** Lets every promise callback that is ready run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
