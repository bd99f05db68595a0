// The update manager: when to look for a new version, the download with its notices, and the
// hand-over to the host's installer, all decided by how this copy was installed.
import { errorText } from "../host/host-error";
import { addNotice, dismissNotices } from "../state/notices";
import type { AppStore, UpdateView } from "../state/state";
import type { TimerHandle, Timers } from "../state/timers";
import type { UpdaterBridge, UpdateOffer } from "../host/updater";
import { portableDownloadUrl, storePageUrl, type Edition } from "./links";

export const FIRST_CHECK_DELAY_MS = 15000;
export const CHECK_PERIOD_MS = 21600000;
export const UPDATE_NOTICE_ID = "update";

export interface UpdateManagerDeps {
  store: AppStore;
  updater: UpdaterBridge;
  arch: "arm64" | "x64";
  /** Which edition's store page and portable file the links name (the Linux edition's when absent). */
  edition?: Edition;
  baseUrl: string;
  timers: Timers;
  isListening(): boolean;
  stopListening(): Promise<void>;
  openLink(url: string): void;
  log(line: string): void;
}

type Kind = "installed" | "portable" | "store" | "dev";

export class UpdateManager {
  private kind: Kind | null = null;
  private storeUrl: string;
  private ready: UpdateOffer | null = null;
  private running: Promise<void> | null = null;
  private waitingForSessionEnd = false;
  private timer: TimerHandle | null = null;
  private readonly edition: Edition;

  constructor(private readonly deps: UpdateManagerDeps) {
    this.edition = deps.edition ?? "linux";
    this.storeUrl = storePageUrl(this.edition, null);
  }

  async start(): Promise<void> {
    const { updater, log } = this.deps;
    let kind: Kind;
    try {
      kind = await updater.installKind();
    } catch (error) {
      log(`install kind unknown: ${errorText(error)}`);
      kind = "dev";
    }
    log(`updates: ${kind}`);
    if (kind === "dev") {
      this.kind = kind;
      this.setView({ phase: "off" });
      return;
    }
    if (kind === "store") {
      let family: string | null = null;
      try {
        family = await updater.packageFamilyName();
      } catch (error) {
        log(`package family name unknown: ${errorText(error)}`);
      }
      this.storeUrl = storePageUrl(this.edition, family);
      this.kind = kind;
      this.setView({ phase: "store" });
      // A Linux package is not replaced by the program, but its user hears of a new version.
      if (this.edition === "linux") this.schedule(FIRST_CHECK_DELAY_MS);
      return;
    }
    this.kind = kind;
    this.schedule(FIRST_CHECK_DELAY_MS);
  }

  checkNow(): Promise<void> {
    return this.run(true);
  }

  noteSessionEnded(): void {
    if (!this.waitingForSessionEnd) return;
    this.waitingForSessionEnd = false;
    void this.run(false);
  }

  async restartToUpdate(): Promise<void> {
    const offer = this.ready;
    if (offer === null || this.deps.store.get().update.phase === "installing") return;
    if (this.deps.isListening()) await this.deps.stopListening();
    const version = offer.version;
    this.setView({ phase: "installing", version });
    dismissNotices(this.deps.store, UPDATE_NOTICE_ID);
    try {
      await offer.install();
    } catch (error) {
      this.deps.log(`update ${version} install failed: ${errorText(error)}`);
      this.setView({ phase: "ready", version });
      addNotice(this.deps.store, {
        id: UPDATE_NOTICE_ID,
        level: "error",
        key: "update.installFailed",
        params: { version },
        action: "restartToUpdate",
      });
    }
  }

  openDownload(): void {
    const view = this.deps.store.get().update;
    if (view.phase !== "portable") return;
    this.deps.openLink(portableDownloadUrl(this.edition, this.deps.baseUrl, view.version, this.deps.arch));
  }

  private schedule(delayMs: number): void {
    this.timer?.cancel();
    this.timer = this.deps.timers.after(delayMs, () => {
      this.timer = null;
      this.schedule(CHECK_PERIOD_MS);
      if (this.deps.isListening()) {
        this.waitingForSessionEnd = true;
        this.deps.log("update check waits for the session to end");
        return;
      }
      void this.run(false);
    });
  }

  private run(manual: boolean): Promise<void> {
    if (this.kind === null || this.kind === "dev") return Promise.resolve();
    if (this.kind === "store" && manual) {
      this.deps.openLink(this.storeUrl);
      return Promise.resolve();
    }
    if (this.running !== null) return this.running;
    const phase = this.deps.store.get().update.phase;
    if (phase === "ready" || phase === "installing") return Promise.resolve();
    this.waitingForSessionEnd = false;
    const running = this.check(manual)
      .catch((error: unknown) => this.deps.log(`update check failed: ${errorText(error)}`))
      .finally(() => {
        if (this.running === running) this.running = null;
      });
    this.running = running;
    return running;
  }

  private async check(manual: boolean): Promise<void> {
    const { updater, log, store } = this.deps;
    if (this.kind === "store") return this.checkForPackage();
    const before = store.get().update;
    this.setView({ phase: "checking" });
    let offer: UpdateOffer | null;
    try {
      offer = await updater.check();
    } catch (error) {
      log(`update check failed: ${errorText(error)}`);
      this.setView(manual ? { phase: "failed", key: "update.checkFailed" } : before);
      return;
    }
    if (offer === null) {
      this.setView({ phase: "upToDate", checkedAtMs: this.deps.timers.now() });
      return;
    }
    log(`update ${offer.version} available`);
    if (this.kind === "portable") {
      this.setView({ phase: "portable", version: offer.version });
      addNotice(store, {
        id: UPDATE_NOTICE_ID,
        level: "info",
        key: "update.portable",
        params: { version: offer.version },
        action: "downloadUpdate",
      });
      return;
    }
    await this.download(offer);
  }

  /** The package manager installs it: the notice says a version is out, its action opens the software centre. */
  private async checkForPackage(): Promise<void> {
    let offer: UpdateOffer | null;
    try {
      offer = await this.deps.updater.check();
    } catch (error) {
      this.deps.log(`update check failed: ${errorText(error)}`);
      return;
    }
    if (offer === null) return;
    this.deps.log(`update ${offer.version} available`);
    addNotice(this.deps.store, {
      id: UPDATE_NOTICE_ID,
      level: "info",
      key: "update.portableShort",
      params: { version: offer.version },
      action: "update",
    });
  }

  private async download(offer: UpdateOffer): Promise<void> {
    const { store, log } = this.deps;
    const version = offer.version;
    this.setView({ phase: "downloading", version, percent: null });
    addNotice(store, { id: UPDATE_NOTICE_ID, level: "info", key: "update.downloading", params: { version } });
    let reported: number | null = null;
    try {
      await offer.download((downloaded, total) => {
        if (total === null || total <= 0) return;
        const view = store.get().update;
        if (view.phase !== "downloading" || view.version !== version) return;
        // Never 100 before the host has verified the file.
        const percent = Math.min(99, Math.floor((100 * downloaded) / total));
        if (percent === reported) return;
        reported = percent;
        this.setView({ phase: "downloading", version, percent });
        addNotice(store, {
          id: UPDATE_NOTICE_ID,
          level: "info",
          key: "update.downloadingPercent",
          params: { version, percent },
        });
      });
    } catch (error) {
      log(`update ${version} download failed: ${errorText(error)}`);
      // Nothing was replaced; a refused update (an older build, a wrong signature, too large,
      // stalled) is said in plain words rather than only in the settings.
      this.setView({ phase: "failed", key: "update.downloadFailed" });
      addNotice(store, { id: UPDATE_NOTICE_ID, level: "error", key: "update.downloadFailed" });
      return;
    }
    this.ready = offer;
    this.setView({ phase: "ready", version });
    addNotice(store, {
      id: UPDATE_NOTICE_ID,
      level: "info",
      key: "update.ready",
      params: { version },
      action: "restartToUpdate",
    });
  }

  private setView(update: UpdateView): void {
    this.deps.store.update({ update });
  }
}
