// Command line that lays out a signed development release for the devservice's update host.
import { mkdir, readFile } from "node:fs/promises";
import { basename } from "node:path";
import { createDevRelease } from "./release.js";

const USAGE = "usage: npx tsx devservice/make-release.ts --out DIR --version X.Y.Z [--file ARCHIVE] [--platform linux-x86_64]";

/**
 * Prepares a release folder for --updates-dir and prints the public key setting that verifies it.
 * Each file is signed for the version and platform (the trusted comment the program checks).
 */
async function main(): Promise<void> {
  const args = process.argv.slice(2);
  const get = (name: string) => {
    const i = args.indexOf(name);
    return i >= 0 ? args[i + 1] : undefined;
  };
  const out = get("--out");
  const version = get("--version");
  if (!out || !version) throw new Error(USAGE);
  const file = get("--file");
  const platform = get("--platform") ?? "linux-x86_64";
  const name = file ? basename(file) : `ardeno-${version}`;
  const bytes = file ? await readFile(file) : Buffer.from(`#!/bin/sh\necho "Ardeno ${version} development placeholder"\n`);
  await mkdir(out, { recursive: true });
  const release = await createDevRelease(out, { version, notes: `Development release ${version}.`, files: [{ platform, name, bytes }] });
  console.log(release.publicKey);
}

main().catch((e: unknown) => {
  console.error(e instanceof Error ? e.message : String(e));
  process.exit(1);
});
