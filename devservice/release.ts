// Builds a development release folder (files, manifest, minisign signatures) for the update host.
import { spawn } from "node:child_process";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

function run(command: string, args: string[], cwd: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (d: Buffer) => (stderr += d.toString()));
    child.on("error", reject);
    child.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`${command} ${args[0]} failed (${code}): ${stderr.trim()}`))));
  });
}

export interface ReleaseFile {
  /** Platform key of the manifest, e.g. "windows-x86_64". */
  platform: string;
  name: string;
  bytes: Uint8Array;
  /**
   * The signature's trusted comment; by default the one the program asks for, naming the version
   * and platform the file is for. A test passes another to sign for something else.
   */
  trustedComment?: string;
}

/** What a release file's signature vouches for, in minisign's own "name:value" form. */
export function trustedComment(version: string, platform: string, name: string): string {
  return `version:${version} platform:${platform} file:${name}`;
}

export interface DevRelease {
  /** The minisign public key file's text. */
  publicKeyText: string;
  /** That text base64-encoded once more: the program's update public key setting. */
  publicKey: string;
}

/** A development signing key in a temporary folder of its own; `remove` deletes the secret key. */
export interface DevKey extends DevRelease {
  sign(file: string, trustedComment: string): Promise<void>;
  remove(): Promise<void>;
}

export async function createDevKey(): Promise<DevKey> {
  const keyDir = await mkdtemp(join(tmpdir(), "ardeno-devkey-"));
  try {
    await run("minisign", ["-G", "-W", "-p", "key.pub", "-s", "key.sec"], keyDir);
    const publicKeyText = await readFile(join(keyDir, "key.pub"), "utf8");
    return {
      publicKeyText,
      publicKey: Buffer.from(publicKeyText, "utf8").toString("base64"),
      sign: (file, comment) =>
        run("minisign", ["-S", "-s", join(keyDir, "key.sec"), "-m", file, "-x", `${file}.minisig`, "-t", comment], keyDir),
      remove: () => rm(keyDir, { recursive: true, force: true }),
    };
  } catch (error) {
    await rm(keyDir, { recursive: true, force: true });
    throw error;
  }
}

/**
 * Writes a signed release into `outDir` (release.json, the files, their .minisig signatures,
 * each signed for the release's version and its platform) with `key`.
 */
export async function signRelease(
  outDir: string,
  release: { version: string; notes?: string; files: ReleaseFile[]; flat?: boolean },
  key: DevKey,
): Promise<void> {
  for (const file of release.files) {
    const path = join(outDir, file.name);
    await writeFile(path, file.bytes);
    await key.sign(path, file.trustedComment ?? trustedComment(release.version, file.platform, file.name));
  }
  const description: Record<string, unknown> = { version: release.version };
  if (release.notes !== undefined) description.notes = release.notes;
  if (release.flat) description.file = release.files[0]?.name;
  else description.platforms = Object.fromEntries(release.files.map((f) => [f.platform, f.name]));
  await writeFile(join(outDir, "release.json"), `${JSON.stringify(description, null, 2)}\n`);
}

/**
 * A signed release in `outDir` with a development key made for the purpose. The secret key lives
 * only in a temporary folder that is removed before this returns; it never touches `outDir`.
 */
export async function createDevRelease(
  outDir: string,
  release: { version: string; notes?: string; files: ReleaseFile[]; flat?: boolean },
): Promise<DevRelease> {
  const key = await createDevKey();
  try {
    await signRelease(outDir, release, key);
    return { publicKeyText: key.publicKeyText, publicKey: key.publicKey };
  } finally {
    await key.remove();
  }
}
