// The devservice's update host: the latest-release manifest and its files from a release folder.
import { readFile, realpath, stat } from "node:fs/promises";
import type { IncomingMessage, ServerResponse } from "node:http";
import { join, sep } from "node:path";
import { isRecord, sendJson, sendText } from "./http.js";

/**
 * A release folder holds "release.json" and the files it names, each with its minisign
 * signature beside it ("<file>.minisig"). Both editions' endpoints serve it, each with download
 * addresses under its own path:
 *   {"version": "0.6.0", "notes": "...", "pub_date": "...", "platforms": {"linux-x86_64": "ardeno-0.6.0"}}
 * or, for a manifest without platforms, {"version": "0.6.0", "file": "Ardeno-0.6.0-setup.exe"}.
 */
export interface ReleaseDescription {
  version: string;
  notes?: string;
  pub_date?: string;
  platforms?: Record<string, string>;
  file?: string;
}

export interface UpdateSettings {
  /** "release": from the folder (204 without one); "none": 204; "status": `status` and `body`; "manifest": `manifest` as is. */
  mode: "release" | "none" | "status" | "manifest";
  status?: number;
  body?: string;
  manifest?: unknown;
  /** Send Content-Length with downloads; without it the body is chunked. */
  announceLength: boolean;
}

export const DEFAULT_UPDATE_SETTINGS: UpdateSettings = { mode: "release", announceLength: true };

export interface UpdateRequestRecord {
  at: string;
  kind: "check" | "download";
  path: string;
  query: Record<string, string>;
  accept: string | null;
  status: number;
}

export interface UpdateContext {
  dir: () => string | null;
  settings: () => UpdateSettings;
  requests: UpdateRequestRecord[];
  baseUrl: () => string;
}

const FILE_NAME = /^[A-Za-z0-9][A-Za-z0-9._+-]*$/;

/** The edition whose endpoint was asked: "/linux/latest.json" or "/windows/latest.json". */
export type UpdateEdition = "linux" | "windows";
export const UPDATE_EDITIONS: readonly UpdateEdition[] = ["linux", "windows"];

function filesUrl(base: string, edition: UpdateEdition, name: string): string {
  return `${base}/${edition}/files/${encodeURIComponent(name)}`;
}

async function signatureOf(dir: string, name: string): Promise<string> {
  const text = await readFile(join(dir, `${name}.minisig`), "utf8");
  return Buffer.from(text, "utf8").toString("base64");
}

export async function buildManifest(dir: string, base: string, edition: UpdateEdition = "linux"): Promise<Record<string, unknown> | null> {
  let release: unknown;
  try {
    release = JSON.parse(await readFile(join(dir, "release.json"), "utf8"));
  } catch {
    return null;
  }
  if (!isRecord(release) || typeof release.version !== "string") throw new Error("release.json needs a version");
  const r = release as unknown as ReleaseDescription;
  const out: Record<string, unknown> = { version: r.version };
  if (r.notes !== undefined) out.notes = r.notes;
  out.pub_date = r.pub_date ?? new Date().toISOString().replace(/\.\d+Z$/, "Z");
  if (r.platforms) {
    const platforms: Record<string, unknown> = {};
    for (const [key, name] of Object.entries(r.platforms)) {
      if (!FILE_NAME.test(name)) throw new Error(`bad file name ${name}`);
      platforms[key] = { url: filesUrl(base, edition, name), signature: await signatureOf(dir, name) };
    }
    out.platforms = platforms;
  } else if (r.file) {
    if (!FILE_NAME.test(r.file)) throw new Error(`bad file name ${r.file}`);
    out.url = filesUrl(base, edition, r.file);
    out.signature = await signatureOf(dir, r.file);
  }
  return out;
}

function record(ctx: UpdateContext, req: IncomingMessage, kind: "check" | "download", url: URL): UpdateRequestRecord {
  const r: UpdateRequestRecord = {
    at: new Date().toISOString(),
    kind,
    path: url.pathname,
    query: Object.fromEntries(url.searchParams),
    accept: typeof req.headers.accept === "string" ? req.headers.accept : null,
    status: 0,
  };
  ctx.requests.push(r);
  return r;
}

export async function handleUpdateCheck(
  req: IncomingMessage,
  res: ServerResponse,
  ctx: UpdateContext,
  url: URL,
  edition: UpdateEdition,
): Promise<void> {
  const r = record(ctx, req, "check", url);
  const settings = ctx.settings();
  const noUpdate = () => {
    r.status = 204;
    res.writeHead(204);
    res.end();
  };
  switch (settings.mode) {
    case "none":
      return noUpdate();
    case "status":
      r.status = settings.status ?? 500;
      return sendText(res, r.status, settings.body ?? "", "text/plain");
    case "manifest":
      r.status = 200;
      return sendJson(res, 200, settings.manifest ?? null);
    case "release": {
      const dir = ctx.dir();
      if (dir === null) return noUpdate();
      let manifest: Record<string, unknown> | null;
      try {
        manifest = await buildManifest(dir, ctx.baseUrl(), edition);
      } catch (e) {
        r.status = 500;
        return sendText(res, 500, `release folder unusable: ${e instanceof Error ? e.message : String(e)}`);
      }
      if (manifest === null) return noUpdate();
      r.status = 200;
      return sendJson(res, 200, manifest);
    }
  }
}

/** Serves one file of the release folder, by plain name only. */
export async function handleUpdateFile(
  req: IncomingMessage,
  res: ServerResponse,
  ctx: UpdateContext,
  url: URL,
  name: string,
): Promise<void> {
  const r = record(ctx, req, "download", url);
  const notFound = () => {
    r.status = 404;
    sendText(res, 404, "not found");
  };
  const dir = ctx.dir();
  if (dir === null || !FILE_NAME.test(name) || name === "release.json") return notFound();
  let bytes: Buffer;
  try {
    const root = await realpath(dir);
    const path = await realpath(join(root, name));
    if (!path.startsWith(root + sep) || !(await stat(path)).isFile()) return notFound();
    bytes = await readFile(path);
  } catch {
    return notFound();
  }
  r.status = 200;
  if (ctx.settings().announceLength) {
    res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": bytes.length });
    res.end(bytes);
    return;
  }
  res.writeHead(200, { "Content-Type": "application/octet-stream" });
  const step = 16384;
  for (let at = 0; at < bytes.length; at += step) res.write(bytes.subarray(at, at + step));
  res.end();
}
