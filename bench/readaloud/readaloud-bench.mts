// Read-aloud in the real program: first sound (a caption row added to its first audio scheduled
// at the sink, less the service's own time to its first audio) against 50 ms, and continuity
// (the longest silence inside one utterance at the speakers) against 5 ms. Prints medians/worst
// and ratios to the budgets.
//   npx tsx bench/readaloud/readaloud-bench.mts [runs]
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startDevservice } from "../../devservice/server";
import { AUDIBLE_LEVEL } from "../../devservice/tts";
import { repoRoot } from "../../tests/e2e/harness/program";
import { sleep, tempDir, waitFor } from "../../tests/e2e/harness/process";
import { speak, startPulse, toRawMicrophonePcm } from "../../tests/e2e/harness/pulse";
import { chooseAndStart, feedMicrophone, isSpeaking, synthesisOf, turnOnReadAloud } from "../../tests/e2e/harness/read-aloud";
import { control, openProgram } from "../../tests/e2e/harness/session";
import { audibleSpan, longestQuietMs, RECORD_RATE, recordSpeakers } from "../../tests/e2e/harness/sound";
import { startXvfb } from "../../tests/e2e/harness/x11";

const runs = Number(process.argv[2] ?? 5);
const FIRST_SOUND_BUDGET_MS = 50;
const CONTINUITY_BUDGET_MS = 5;

// Installed in the page: when each finished row with a translation appeared, and when each
// audio chunk was scheduled. Both on the machine's wall clock, as the devservice's records are.
const INSTRUMENT = `
  const seen = (window.__bench = { rows: [], starts: [] });
  const count = () => Array.from(document.querySelectorAll('.rows .row:not(.draft) .translation')).filter((t) => t.textContent).length;
  let rows = count();
  new MutationObserver(() => {
    const now = Date.now();
    const n = count();
    for (; rows < n; rows++) seen.rows.push(now);
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    seen.starts.push(Date.now());
    return start.apply(this, args);
  };`;

const scenario = JSON.parse(readFileSync(join(repoRoot, "devservice/scenarios/demo-en.json"), "utf8")) as {
  utterances: { text: string }[];
};
const scratch = tempDir("ardeno-readaloud-bench-");
const [display, pulse, service] = await Promise.all([startXvfb(), startPulse(), startDevservice({ scenario: "demo-en", log: () => {} })]);
const cleanups: (() => Promise<void> | void)[] = [];
const firstSound: number[] = [];
const quiet: number[] = [];
try {
  // A tone in 20 ms chunks: many chunk boundaries, and silence anywhere inside is a gap.
  await control(service, "POST", "/control/tts/settings", { useFlite: false, chunkMs: 20, chunkIntervalMs: 5 });
  const raw = await toRawMicrophonePcm(await speak(scenario.utterances[0]!.text, join(scratch.path, "s.wav")), join(scratch.path, "s.raw"));
  const driver = await openProgram({ display: display.name, pulse, service }, cleanups);
  await driver.execute(INSTRUMENT);
  await turnOnReadAloud(driver);
  await chooseAndStart(driver, "room", "de");
  for (let i = 0; i < runs + 1; i++) {
    const recording = await recordSpeakers(pulse.env, join(scratch.path, `run-${i}.raw`));
    await feedMicrophone(pulse, raw);
    const rowAt = await waitFor(
      "a new row",
      async () => (await driver.execute<{ rows: number[] }>("return window.__bench")).rows[i],
      60000,
      100,
    );
    const text = await waitFor("its translation", async () => {
      const texts = await driver.execute<string[]>(
        "return Array.from(document.querySelectorAll('.rows .row:not(.draft) .translation')).map((t) => t.textContent)",
      );
      return texts[i] ?? undefined;
    });
    const synthesis = await synthesisOf(service, text);
    await waitFor("speaking to end", async () => ((await isSpeaking(driver)) ? undefined : true), 30000, 50);
    await sleep(500);
    const samples = await recording.stop();
    const startAt = (await driver.execute<{ starts: number[] }>("return window.__bench")).starts.find((t) => t >= rowAt)!;
    const heard = audibleSpan(samples, AUDIBLE_LEVEL);
    if (i === 0 || !heard) continue; // the first run warms up (and has no spare key yet)
    firstSound.push(startAt - rowAt - (synthesis.firstAudioAt! - synthesis.textEndAt));
    const margin = Math.round(0.03 * RECORD_RATE);
    quiet.push(longestQuietMs(samples, heard.first + margin, heard.last - margin, 0.02));
  }
} finally {
  for (const cleanup of cleanups.reverse()) await cleanup();
  await Promise.all([display.stop(), pulse.stop(), service.close()]);
  scratch.remove();
}

const median = (v: number[]) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] ?? Number.NaN;
const fs = median(firstSound);
const worstQuiet = Math.max(...quiet);
console.log(
  `first sound (program's own part): median ${fs.toFixed(1)} ms over ${firstSound.length} utterances [${firstSound.map((v) => v.toFixed(0)).join(", ")}]`,
);
console.log(`  ratio to the ${FIRST_SOUND_BUDGET_MS} ms budget: ${(fs / FIRST_SOUND_BUDGET_MS).toFixed(2)}`);
console.log(`continuity: longest silence inside an utterance ${worstQuiet.toFixed(2)} ms (worst of ${quiet.length})`);
console.log(`  ratio to the ${CONTINUITY_BUDGET_MS} ms budget: ${(worstQuiet / CONTINUITY_BUDGET_MS).toFixed(2)}`);
