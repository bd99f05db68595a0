// Prints "passed failed" from a JUnit XML report; a missing report counts as one failure.
import { readFileSync } from "node:fs";
try {
  const xml = readFileSync(process.argv[2], "utf8");
  const cases = xml.match(/<testcase\b[^>]*?(\/>|>[\s\S]*?<\/testcase>)/g) ?? [];
  let passed = 0,
    failed = 0;
  for (const c of cases) {
    if (/<(failure|error)\b/.test(c) || /status="fail/.test(c)) failed++;
    else if (!/<skipped\b/.test(c) && !/status="(notrun|disabled)"/.test(c)) passed++;
  }
  console.log(passed, failed);
} catch {
  console.log(0, 1);
}
