// Which caption languages this computer's Apertium modes reach from English, and how well: every
// direct pair and every two-step chain (English → pivot → target) found among the installed
// modes translates the sentence table, a sentence at a time as the engine does (a mode that
// answers only when its input ends is left out), and chrF against the references scores it. A target's
// route is, of those scoring at least 0.35 on the tuned sentences, the one with the fewest
// stages (each is a pipeline of its own, about 100 MB), then the best; the target is offered
// when that route scores at least 0.35 on the held-out sentences too. Routes of other packages
// that pass both are kept as fallbacks. Prints the table (--show: and every translation);
// --write also writes the engine's list.
//   npx tsx bench/translation/score-routes.ts [--modes=DIR] [--show] [--write]
import { spawn, execFileSync } from "node:child_process";
import { readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { CAPTION_LANGUAGES } from "../../ui/i18n/languages";
import { chrf } from "./chrf";
import { parseMode, type Mode } from "./modes";
import { SENTENCES, type Split } from "./sentences";

const OFFER_AT = 0.35;
const ROUTES_FILE = join(import.meta.dirname, "../../src/speech/offline-routes.txt");

const args = process.argv.slice(2);
const modesDir = args.find((a) => a.startsWith("--modes="))?.slice(8) ?? "/usr/share/apertium/modes";
const write = args.includes("--write");
const show = args.includes("--show");

const modes = readdirSync(modesDir)
  .map(parseMode)
  .filter((m): m is Mode => m !== null);

// Direct pairs out of English, then chains whose first stage is a plain (variant-free) one.
const routes: { target: string; modes: string[] }[] = [];
for (const first of modes.filter((m) => m.from === "en")) {
  if (first.target) routes.push({ target: first.target, modes: [first.name] });
  if (first.variant) continue;
  for (const second of modes.filter((m) => m.from === first.to && m.target && m.target !== "en" && m.to !== first.to))
    routes.push({ target: second.target!, modes: [first.name, second.name] });
}

// Sentences through one mode the way the engine runs it: null-flush, one flush per sentence.
function escape(text: string): string {
  return text.replace(/[[\]^$/\\@<>{}*#+~]/gu, (c) => "\\" + c).replace(/\0/gu, "");
}
function unescape(text: string): string {
  let plain = "";
  let depth = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === "\\" && i + 1 < text.length) {
      if (depth === 0) plain += text[i + 1];
      i++;
    } else if (c === "[") depth++;
    else if (c === "]" && depth > 0) depth--;
    else if (depth === 0) plain += c;
  }
  return plain.trim();
}

// A mode that does not answer each sentence at its flush (a program of its pipeline holds the
// text until the input ends) cannot serve the engine: null.
const ANSWER_WITHIN_MS = 20_000;

async function runMode(mode: string, sentences: readonly string[]): Promise<string[] | null> {
  const command = execFileSync("apertium-wblank-mode", ["-z", join(modesDir, `${mode}.mode`)], { encoding: "utf8" })
    .trim()
    .replaceAll("$1", "-n")
    .replaceAll("$2", "");
  const child = spawn("/bin/sh", ["-c", command], {
    env: { ...process.env, LANG: undefined, LANGUAGE: undefined, LC_ALL: "C.UTF-8" },
    stdio: ["pipe", "pipe", "ignore"],
  });
  child.stdin.on("error", () => {});
  let buffer = "";
  let wake = () => {};
  child.stdout.setEncoding("utf8").on("data", (chunk: string) => {
    buffer += chunk;
    wake();
  });
  const answers: string[] = [];
  try {
    for (const sentence of sentences) {
      child.stdin.write(escape(sentence) + " \0");
      const deadline = Date.now() + ANSWER_WITHIN_MS;
      while (!buffer.includes("\0")) {
        if (Date.now() > deadline || child.exitCode !== null) return null;
        await new Promise<void>((resolve) => ((wake = resolve), setTimeout(resolve, 200)));
      }
      const end = buffer.indexOf("\0");
      answers.push(unescape(buffer.slice(0, end)));
      buffer = buffer.slice(end + 1);
    }
    return answers;
  } finally {
    // At the end of its input the whole pipeline ends.
    child.stdin.end();
  }
}

// Each stage's output is cached by its input, so a first stage shared by many chains runs once.
const stageCache = new Map<string, Promise<string[] | null>>();
function through(mode: string, input: readonly string[]): Promise<string[] | null> {
  const key = mode + "\n" + input.join("\n");
  if (!stageCache.has(key)) stageCache.set(key, runMode(mode, input));
  return stageCache.get(key)!;
}

/** The route's translations, or the mode that gave no answer per sentence. */
async function translate(route: readonly string[]): Promise<{ output: string[] } | { silent: string }> {
  let text: string[] = SENTENCES.map((s) => s.en);
  for (const mode of route) {
    const next = await through(mode, text);
    if (!next) return { silent: mode };
    text = next;
  }
  return { output: text };
}

function score(target: string, output: readonly string[], split: Split): number {
  const pairs = SENTENCES.flatMap((s, i) =>
    s.split === split && s.references[target] !== undefined ? [{ hypothesis: output[i]!, reference: s.references[target]! }] : [],
  );
  return pairs.length ? chrf(pairs) : NaN;
}

interface Scored {
  target: string;
  modes: string[];
  tuned: number;
  heldOut: number;
  output: string[];
  silent: string | null;
}

const scored: Scored[] = [];
for (const route of routes) {
  if (!SENTENCES.some((s) => s.references[route.target] !== undefined)) continue;
  const result = await translate(route.modes);
  if ("silent" in result) {
    scored.push({ ...route, tuned: NaN, heldOut: NaN, output: [], silent: result.silent });
    continue;
  }
  scored.push({
    ...route,
    tuned: score(route.target, result.output, "tuned"),
    heldOut: score(route.target, result.output, "held-out"),
    output: result.output,
    silent: null,
  });
}

const targets = [...new Set(scored.map((s) => s.target))];
const offered: Scored[] = [];
// A variant of a mode comes with the same package, so it is no fallback for it.
const packageOf = (mode: string) => mode.split("_")[0]!;
const pad = (text: string, width: number) => text.padEnd(width);
console.log(pad("target", 7) + pad("route", 40) + pad("chrF tuned", 12) + pad("held-out", 10) + "verdict");
for (const target of targets) {
  const candidates = scored
    .filter((s) => s.target === target)
    .sort((a, b) => Number(b.tuned >= OFFER_AT) - Number(a.tuned >= OFFER_AT) || a.modes.length - b.modes.length || b.tuned - a.tuned);
  const chosen = candidates[0]!;
  const chosenPasses = chosen.tuned >= OFFER_AT && chosen.heldOut >= OFFER_AT;
  const kept: Scored[] = [];
  for (const candidate of candidates) {
    const passes = candidate.tuned >= OFFER_AT && candidate.heldOut >= OFFER_AT;
    const packages = candidate.modes.map(packageOf).join(" ");
    const fallback = candidate !== chosen && chosenPasses && passes && !kept.some((k) => k.modes.map(packageOf).join(" ") === packages);
    if ((candidate === chosen && chosenPasses) || fallback) kept.push(candidate);
    const verdict = candidate.silent
      ? `no answer per sentence from ${candidate.silent}`
      : candidate === chosen
        ? chosenPasses
          ? "offered"
          : "not offered"
        : fallback
          ? "fallback"
          : "-";
    console.log(
      pad(target, 7) +
        pad(candidate.modes.join(" → "), 40) +
        pad(candidate.silent ? "-" : candidate.tuned.toFixed(3), 12) +
        pad(candidate.silent ? "-" : candidate.heldOut.toFixed(3), 10) +
        verdict,
    );
    if (show) SENTENCES.forEach((s, i) => console.log(`         ${s.split === "tuned" ? "t" : "h"} ${candidate.output[i]}`));
  }
  offered.push(...kept);
}
const unreached = CAPTION_LANGUAGES.filter((code) => code !== "en" && !targets.includes(code));
console.log(`\nno route from English in ${modesDir}: ${unreached.join(" ")}`);
const unscored = [...new Set(routes.map((r) => r.target))].filter((t) => !targets.includes(t));
if (unscored.length) console.log(`reached but without references to score: ${unscored.join(" ")}`);

if (write) {
  const lines = [
    "# The targets the local engine offers and how it reaches each: Apertium modes in order, English",
    "# first, then chrF on the tuned and held-out sentences. Written by",
    "# bench/translation/score-routes.ts --write. A target's routes come best first; the engine takes",
    "# the first whose modes are installed.",
    ...offered.map((s) => [s.target, s.modes.join(" "), s.tuned.toFixed(3), s.heldOut.toFixed(3)].join("\t")),
  ];
  writeFileSync(ROUTES_FILE, lines.join("\n") + "\n");
  console.log(`wrote ${offered.length} routes to ${ROUTES_FILE}`);
}
