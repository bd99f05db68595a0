// The updater adapter: update check, download with progress accounting, install,
// and the two install-facts commands.
import { HostError, hostCall } from "./host-error";
import type { NativeShell, UpdaterEvent } from "./native";

export const UPDATE_CHECK_TIMEOUT_MS = 30000;

export type InstallKind = "store" | "installed" | "portable";

/** Downloaded bytes so far and the total, or null while the size is unknown. */
export type DownloadProgress = (downloadedBytes: number, totalBytes: number | null) => void;

export interface UpdateOffer {
  readonly version: string;
  /** Downloads the offered update; completes when done, fails on a host error. */
  download(onProgress: DownloadProgress): Promise<void>;
  /** Installs what `download` fetched; only after a successful download. */
  install(): Promise<void>;
}

export interface UpdaterBridge {
  /** An offer when a newer version exists, else null; 30000 ms time-out. */
  check(): Promise<UpdateOffer | null>;
  installKind(): Promise<InstallKind>;
  packageFamilyName(): Promise<string | null>;
}

/**
 * Turns the host's download events into progress calls: "Started" sets the total (null without a
 * content length), each "Progress" adds its chunk and reports; other events are ignored.
 */
export function progressAccounting(onProgress: DownloadProgress): (event: UpdaterEvent) => void {
  let total: number | null = null;
  let downloaded = 0;
  return (event) => {
    const data = (event as { data?: Record<string, unknown> }).data;
    if (event.event === "Started") {
      const length = data?.content_length;
      total = typeof length === "number" && Number.isFinite(length) ? length : null;
    } else if (event.event === "Progress") {
      const chunk = data?.chunk_length;
      downloaded += typeof chunk === "number" && Number.isFinite(chunk) ? chunk : 0;
      onProgress(downloaded, total);
    }
  };
}

function offer(shell: NativeShell, version: string): UpdateOffer {
  let downloaded = false;
  return {
    version,
    async download(onProgress) {
      await hostCall(() => shell.updater.download(progressAccounting(onProgress)));
      downloaded = true;
    },
    async install() {
      if (!downloaded) throw new Error("install called before a successful download");
      await hostCall(() => shell.updater.install());
    },
  };
}

const INSTALL_KINDS: readonly string[] = ["store", "installed", "portable"];

export function hostUpdater(shell: NativeShell): UpdaterBridge {
  return {
    async check() {
      const found = await hostCall(() => shell.updater.check(UPDATE_CHECK_TIMEOUT_MS));
      if (found === null || found === undefined) return null;
      return offer(shell, String(found.version));
    },
    async installKind() {
      const kind = await hostCall(() => shell.invoke("install_kind"));
      if (typeof kind !== "string" || !INSTALL_KINDS.includes(kind)) {
        throw new HostError(`unexpected install kind: ${JSON.stringify(kind)}`);
      }
      return kind as InstallKind;
    },
    async packageFamilyName() {
      const name = await hostCall(() => shell.invoke("package_family_name"));
      return typeof name === "string" ? name : null;
    },
  };
}
