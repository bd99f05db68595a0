// Benchmark (run on request): the Traditional Chinese display. Prints
//  1. converting one 200-character translation (s2tw and the phrase overrides), p95 over many
//     different texts, against a budget of 1 ms, measured in Node;
//  2. start-up to converter ready in the real program (build/ardeno under Xvfb), against 1 s:
//     the main window shown (from the page's start, and from the launch through WebDriver, whose
//     own start is included), plus a cold import of the dictionary chunk and building the
//     converter, timed inside the program's WebKit page. Both err high: the window is taken as
//     shown when WebDriver first sees the start button.
//   npx tsx bench/zh/traditional-display-bench.mts [runs=5]
import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { executable, programEnv, repoRoot } from "../../tests/e2e/harness/program";
import { waitForStartButton } from "../../tests/e2e/harness/session";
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

const chunk = existsSync(join(repoRoot, "ui/dist/assets"))
  ? readdirSync(join(repoRoot, "ui/dist/assets")).find((f) => /^s2tw-.*\.js$/.test(f))
  : undefined;
if (!existsSync(executable) || chunk === undefined) {
  console.log(`start-up to converter ready: skipped (no ${executable} or no dictionary chunk in ui/dist; run scripts/build)`);
  process.exit(0);
}

// An English interface, so that the page itself never loads the chunk and the import below is cold.
const xvfb = await startXvfb();
const fromPage: number[] = [];
const fromLaunch: number[] = [];
try {
  for (let run = 0; run < runs + 1; run++) {
    const made = programEnv(xvfb.name);
    const launched = performance.now();
    const driver = await WebDriverSession.open(made.env);
    try {
      await waitForStartButton(driver);
      const shown = performance.now() - launched;
      const page = await driver.executeAsync<{ shown: number; imported: number; built: number }>(
        `const shown = performance.now();
         const module = await import(args[0]);
         const imported = performance.now();
         module.createS2tw();
         return { shown, imported: imported - shown, built: performance.now() - imported };`,
        `./assets/${chunk}`,
      );
      const load = page.imported + page.built;
      if (run > 0) {
        // the first run warms the disk cache
        fromPage.push(page.shown + load);
        fromLaunch.push(shown + load);
      }
      console.log(
        `  run ${run}: launch to window shown ${shown.toFixed(0)} ms (page start to shown at most ${page.shown.toFixed(0)} ms), ` +
          `import ${page.imported.toFixed(0)} ms, build ${page.built.toFixed(0)} ms${run === 0 ? " (warm-up)" : ""}`,
      );
    } finally {
      await driver.close();
      made.remove();
    }
  }
} finally {
  await xvfb.stop();
}
const report = (what: string, values: number[]) =>
  console.log(
    `${what} (real program, ${values.length} runs): median ${percentile(values, 0.5).toFixed(0)} ms, worst ${Math.max(...values).toFixed(0)} ms; ` +
      `budget ${READY_BUDGET_MS} ms: ratio ${(percentile(values, 0.5) / READY_BUDGET_MS).toFixed(3)}`,
  );
report("page start to converter ready", fromPage);
report("launch (with WebDriver) to converter ready", fromLaunch);
