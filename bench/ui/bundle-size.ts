// Benchmark (run on request): the JavaScript shipped for the main page, gzipped, against a budget
// of 80 KB. Counted: every chunk the main page can load (entry, the engine loaded at boot, the
// preview mode), plus the English catalogue and the largest other one (at most two catalogues are
// ever loaded). Not counted: the Traditional Chinese conversion dictionaries, loaded on demand.
//   npx tsx bench/ui/bundle-size.ts
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";
import { build, type Manifest } from "vite";

const BUDGET_BYTES = 80 * 1024;
const repo = resolve(import.meta.dirname, "../..");
const outDir = mkdtempSync(join(tmpdir(), "ardeno-bundle-bench-"));

const isCatalogue = (src: string | undefined) => src !== undefined && /(^|\/)locales\/[^/]+\.json$/.test(src);
// The s2tw conversion is a chunk of its own, imported only once a Traditional Chinese window shows.
const isDictionary = (src: string | undefined) =>
  src !== undefined && (/(^|\/)zh\/s2tw\.ts$/.test(src) || src.includes("node_modules/opencc-js/"));

try {
  await build({
    configFile: join(repo, "ui/vite.config.ts"),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true, manifest: "manifest.json" },
  });
  const manifest = JSON.parse(readFileSync(join(outDir, "manifest.json"), "utf8")) as Manifest;
  const entryKey = Object.keys(manifest).find((key) => manifest[key]!.isEntry && key.endsWith("index.html"));
  if (!entryKey) throw new Error("no entry for index.html in the manifest");

  const reachable = new Set<string>();
  const walk = (key: string) => {
    if (reachable.has(key)) return;
    reachable.add(key);
    const chunk = manifest[key]!;
    for (const next of [...(chunk.imports ?? []), ...(chunk.dynamicImports ?? [])]) walk(next);
  };
  walk(entryKey);

  const gz = (file: string) => gzipSync(readFileSync(join(outDir, file))).length;
  const code: Array<[string, number]> = [];
  const catalogues: Array<[string, number]> = [];
  const skipped: string[] = [];
  for (const key of reachable) {
    const chunk = manifest[key]!;
    if (!chunk.file.endsWith(".js")) continue;
    if (isDictionary(chunk.src)) skipped.push(chunk.file);
    else if (isCatalogue(chunk.src)) catalogues.push([chunk.src!, gz(chunk.file)]);
    else code.push([chunk.src ?? chunk.file, gz(chunk.file)]);
  }
  const english = catalogues.find(([src]) => src.endsWith("/en.json"));
  const largest = catalogues.filter((c) => c !== english).sort((a, b) => b[1] - a[1])[0];
  const counted = [...code, ...(english ? [english] : []), ...(largest ? [largest] : [])];
  const total = counted.reduce((sum, [, bytes]) => sum + bytes, 0);

  console.log("JavaScript of the main page, gzipped:");
  for (const [name, bytes] of counted) console.log(`  ${(bytes / 1024).toFixed(1).padStart(6)} KB  ${name}`);
  if (skipped.length > 0) console.log(`  not counted (conversion dictionaries): ${skipped.join(", ")}`);
  console.log(
    `  total ${(total / 1024).toFixed(1)} KB; budget 80 KB: ratio ${(total / BUDGET_BYTES).toFixed(3)} (${total <= BUDGET_BYTES ? "within" : "over"} budget)`,
  );
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
