// Benchmark (run on request): the Traditional Chinese display. Prints
//  1. converting one 200-character translation (s2tw and the phrase overrides), p95 over many
//     different texts, against a budget of 1 ms, measured in Node;
//  2. start-up to converter ready in the real program (build/ardeno under Xvfb with a zh-TW
//     interface), against 1 s: launch, then the page's own fetch of the dictionary chunk (resource
//     timing), then building the converter, timed again in the same WebKit page. The launch
//     includes starting WebKitWebDriver, so the figure errs on the high side.
//   npx tsx bench/zh/traditional-display-bench.mts [runs=5]
import { existsSync } from "node:fs";
import { programEnv, executable } from "../../tests/e2e/harness/program";
import { waitFor } from "../../tests/e2e/harness/process";
import { WebDriverSession } from "../../tests/e2e/harness/webdriver";
import { startXvfb } from "../../tests/e2e/harness/x11";
import { loadTraditionalDisplay } from "../../ui/zh/traditional-display";

const CONVERT_BUDGET_MS = 1;
const READY_BUDGET_MS = 1000;
const runs = Number(process.argv[2] ?? 5);

const percentile = (values: number[], p: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * p))]!;

// Everyday translations with the words the overrides change, cut into 200-character texts.
const SENTENCES = [
  "今天我们讨论人工智能在软件开发中的应用，以及它对数据库和服务器的影响。",
  "请点击链接下载最新的视频和音频文件，然后用打印机打印一份报告。",
  "用户可以在屏幕右上角的菜单里修改默认设置，也可以搜索以前的短信息。",
  "我早上坐地铁上班，中午吃了一碗方便面和一份西红柿炒鸡蛋。",
  "这款智能手机的芯片和内存都经过优化，网络速度比去年快了一倍。",
  "欢迎大家参加会议，下面请财务部门介绍上个季度的结果和明年的计划。",
  "如果你有任何问题，请在博客下面留言，或者用你的账号登录后发信息给我们。",
];
const corpus = SENTENCES.join("").repeat(40);
const texts = Array.from({ length: 500 }, (_, i) => [...corpus].slice((i * 37) % 400, ((i * 37) % 400) + 200).join(""));

const display = await loadTraditionalDisplay();
for (const text of texts.slice(0, 50)) display(text); // warm-up
const times: number[] = [];
for (let pass = 0; pass < 4; pass++) {
  for (const text of texts) {
    const began = performance.now();
    display(text);
    times.push(performance.now() - began);
  }
}
const p95 = percentile(times, 0.95);
console.log(
  `convert one 200-character translation (Node, ${times.length} texts): median ${percentile(times, 0.5).toFixed(3)} ms, ` +
    `p95 ${p95.toFixed(3)} ms; budget ${CONVERT_BUDGET_MS} ms: ratio ${(p95 / CONVERT_BUDGET_MS).toFixed(3)}`,
);

if (!existsSync(executable)) {
  console.log(`start-up to converter ready: skipped (no ${executable}; run scripts/build)`);
  process.exit(0);
}

interface PageTiming {
  /** Epoch ms of the page's navigation start. */
  origin: number;
  /** Ms after navigation start at which the dictionary chunk had arrived. */
  fetched: number;
  /** Ms to build the converter from the loaded chunk. */
  build: number;
}

const findChunk = `const entry = performance.getEntriesByType('resource').find((e) => /\\/s2tw-[^/]*\\.js$/.test(e.name));
  return entry ? { name: entry.name, fetched: entry.responseEnd } : null;`;

const xvfb = await startXvfb();
const ready: number[] = [];
try {
  for (let run = 0; run < runs + 1; run++) {
    const made = programEnv(xvfb.name, { LANGUAGE: "zh_TW" });
    const launched = Date.now();
    const driver = await WebDriverSession.open(made.env);
    try {
      const chunk = await waitFor(
        "the dictionary chunk",
        async () => (await driver.execute<{ name: string; fetched: number } | null>(findChunk)) ?? undefined,
        30000,
        20,
      );
      const timing = await driver.executeAsync<PageTiming>(
        `const [url, fetched] = args;
         const module = await import(url);
         const began = performance.now();
         module.createS2tw();
         return { origin: performance.timeOrigin, fetched, build: performance.now() - began };`,
        chunk.name,
        chunk.fetched,
      );
      const total = timing.origin + timing.fetched + timing.build - launched;
      if (run > 0) ready.push(total); // the first run warms the disk cache
      console.log(
        `  run ${run}: launch to page ${(timing.origin - launched).toFixed(0)} ms, page to chunk fetched ${timing.fetched.toFixed(0)} ms, ` +
          `build in WebKit ${timing.build.toFixed(0)} ms${run === 0 ? " (warm-up)" : ""}`,
      );
    } finally {
      await driver.close();
      made.remove();
    }
  }
} finally {
  await xvfb.stop();
}
const median = percentile(ready, 0.5);
console.log(
  `start-up to converter ready (real program, ${ready.length} runs): median ${median.toFixed(0)} ms, worst ${Math.max(...ready).toFixed(0)} ms; ` +
    `budget ${READY_BUDGET_MS} ms: ratio ${(median / READY_BUDGET_MS).toFixed(3)}`,
);
