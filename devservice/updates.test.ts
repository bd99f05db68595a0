// Tests of the devservice's update host: manifests, files, signatures and refusals.
import { spawn } from "node:child_process";
import { mkdtemp, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createDevRelease, type DevRelease } from "./release.js";
import { control } from "./testing/client.js";
import { useDevservice } from "./testing/fixture.js";

const INSTALLER = Buffer.from(Array.from({ length: 100000 }, (_, i) => (i * 31) % 251));
const LINUX_BUILD = Buffer.from("#!/bin/sh\necho 0.6.0\n");
let releaseDir: string;
let outside: string;
let release: DevRelease;

beforeAll(async () => {
  releaseDir = await mkdtemp(join(tmpdir(), "ardeno-release-"));
  outside = await mkdtemp(join(tmpdir(), "ardeno-outside-"));
  await writeFile(join(outside, "secret.txt"), "not for download");
  await symlink(join(outside, "secret.txt"), join(releaseDir, "link.txt"));
  release = await createDevRelease(releaseDir, {
    version: "0.6.0",
    notes: "Faster captions.",
    files: [
      { platform: "windows-x86_64", name: "Ardeno_0.6.0_x64-setup.exe", bytes: INSTALLER },
      { platform: "linux-x86_64", name: "ardeno-0.6.0", bytes: LINUX_BUILD },
    ],
  });
});
// Registered after the release folder's own start-up, so the service starts with it.
const dev = useDevservice(() => ({ updatesDir: releaseDir }));
afterAll(async () => {
  await rm(releaseDir, { recursive: true, force: true });
  await rm(outside, { recursive: true, force: true });
});

function minisignVerifies(publicKeyFile: string, file: string, signatureFile: string): Promise<boolean> {
  return new Promise((resolve) => {
    const child = spawn("minisign", ["-V", "-q", "-p", publicKeyFile, "-m", file, "-x", signatureFile], { stdio: "ignore" });
    child.on("exit", (code) => resolve(code === 0));
    child.on("error", () => resolve(false));
  });
}

const check = (query = "?v=0.5.0&arch=x86_64") =>
  fetch(`${dev.url}/windows/latest.json${query}`, { headers: { Accept: "application/json" } });

describe("update host", () => {
  it("offers the release with a download address and a signature that verifies the served bytes", async () => {
    const res = await check();
    expect(res.status).toBe(200);
    const manifest = (await res.json()) as {
      version: string;
      notes: string;
      pub_date: string;
      platforms: Record<string, { url: string; signature: string }>;
    };
    expect(manifest).toMatchObject({ version: "0.6.0", notes: "Faster captions." });
    expect(Number.isNaN(Date.parse(manifest.pub_date))).toBe(false);
    const entry = manifest.platforms["windows-x86_64"]!;
    expect(entry.url).toBe(`${dev.url}/windows/files/Ardeno_0.6.0_x64-setup.exe`);

    const download = await fetch(entry.url, { headers: { Accept: "application/octet-stream" } });
    expect(download.status).toBe(200);
    expect(download.headers.get("content-length")).toBe(String(INSTALLER.length));
    const bytes = Buffer.from(await download.arrayBuffer());
    expect(bytes.equals(INSTALLER)).toBe(true);

    // The signature is a minisign signature file, base64-encoded, by the key given out as the setting.
    const work = await mkdtemp(join(tmpdir(), "ardeno-verify-"));
    try {
      const publicKeyText = Buffer.from(release.publicKey, "base64").toString("utf8");
      // minisign writes the key id without leading zeros, so the text's length varies with the key.
      expect(publicKeyText).toMatch(/^untrusted comment: minisign public key [0-9A-F]{1,16}\nRW[A-Za-z0-9+/]{54}\n$/);
      await writeFile(join(work, "key.pub"), publicKeyText);
      await writeFile(join(work, "sig"), Buffer.from(entry.signature, "base64"));
      await writeFile(join(work, "good"), bytes);
      expect(await minisignVerifies(join(work, "key.pub"), join(work, "good"), join(work, "sig"))).toBe(true);
      // Signed for this version and platform: the program refuses a file signed for anything else.
      expect(Buffer.from(entry.signature, "base64").toString("utf8").split("\n")[2]).toBe(
        "trusted comment: version:0.6.0 platform:windows-x86_64 file:Ardeno_0.6.0_x64-setup.exe",
      );
      const flipped = Buffer.from(bytes);
      flipped[5000] = flipped[5000]! ^ 1;
      await writeFile(join(work, "bad"), flipped);
      expect(await minisignVerifies(join(work, "key.pub"), join(work, "bad"), join(work, "sig"))).toBe(false);
    } finally {
      await rm(work, { recursive: true, force: true });
    }

    expect(dev.service.state.updateRequests.map((r) => [r.kind, r.status])).toEqual([
      ["check", 200],
      ["download", 200],
    ]);
    expect(dev.service.state.updateRequests[0]).toMatchObject({ query: { v: "0.5.0", arch: "x86_64" }, accept: "application/json" });
  });

  it.each([
    ["linux", "linux-x86_64", "ardeno-0.6.0", LINUX_BUILD],
    ["windows", "windows-x86_64", "Ardeno_0.6.0_x64-setup.exe", INSTALLER],
  ] as const)("the %s endpoint names its downloads under its own path", async (edition, key, name, bytes) => {
    const res = await fetch(`${dev.url}/${edition}/latest.json?v=0.5.0&arch=x86_64`);
    expect(res.status).toBe(200);
    const manifest = (await res.json()) as { platforms: Record<string, { url: string; signature: string }> };
    const entry = manifest.platforms[key]!;
    expect(entry.url).toBe(`${dev.url}/${edition}/files/${name}`);
    expect(Buffer.from(await (await fetch(entry.url)).arrayBuffer()).equals(bytes)).toBe(true);
    expect(dev.service.state.updateRequests[0]).toMatchObject({ path: `/${edition}/latest.json`, query: { v: "0.5.0", arch: "x86_64" } });
  });

  it("answers 204 when told there is no update, and when it has no release folder", async () => {
    await control(dev.url, "updates", { mode: "none" });
    expect((await check()).status).toBe(204);
    await control(dev.url, "updates", { mode: "release", dir: null });
    expect((await check()).status).toBe(204);
  });

  it("serves a given manifest as is, or a given status", async () => {
    await control(dev.url, "updates", { mode: "manifest", manifest: { version: "9.9.9", platforms: {} } });
    expect(await (await check()).json()).toEqual({ version: "9.9.9", platforms: {} });
    await control(dev.url, "updates", { mode: "status", status: 503, body: "maintenance" });
    const res = await check();
    expect(res.status).toBe(503);
    expect(await res.text()).toBe("maintenance");
  });

  it("sends a download without its length when told to", async () => {
    await control(dev.url, "updates", { announceLength: false });
    const res = await fetch(`${dev.url}/windows/files/Ardeno_0.6.0_x64-setup.exe`);
    expect(res.headers.get("content-length")).toBeNull();
    expect(Buffer.from(await res.arrayBuffer()).equals(INSTALLER)).toBe(true);
  });

  it.each([
    ["a parent folder", "..%2Fsecret.txt"],
    ["an encoded absolute path", encodeURIComponent("/etc/hostname")],
    ["a link leading out of the folder", "link.txt"],
    ["a hidden name", ".hidden"],
    ["the release description", "release.json"],
    ["a file that does not exist", "missing.exe"],
  ])("serves nothing for %s", async (_name, path) => {
    const res = await fetch(`${dev.url}/windows/files/${path}`);
    expect(res.status).toBe(404);
    expect(await res.text()).not.toContain("not for download");
  });

  it("never writes the secret key into the release folder", async () => {
    const { readdir, readFile } = await import("node:fs/promises");
    const names = await readdir(releaseDir);
    expect(names.sort()).toEqual([
      "Ardeno_0.6.0_x64-setup.exe",
      "Ardeno_0.6.0_x64-setup.exe.minisig",
      "ardeno-0.6.0",
      "ardeno-0.6.0.minisig",
      "link.txt",
      "release.json",
    ]);
    for (const name of names.filter((n) => n !== "link.txt")) {
      // A secret key file opens with this comment.
      expect(await readFile(join(releaseDir, name), "utf8")).not.toContain("encrypted secret key");
    }
  });
});
