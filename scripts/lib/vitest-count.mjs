// Prints "passed failed" from a Vitest JSON report; a missing report or a failed suite counts.
import { readFileSync } from "node:fs";
try {
  const r = JSON.parse(readFileSync(process.argv[2], "utf8"));
  const brokenFiles = (r.testResults ?? []).filter(
    (f) => f.status === "failed" && (f.assertionResults ?? []).every((a) => a.status !== "failed"),
  ).length;
  console.log(r.numPassedTests ?? 0, (r.numFailedTests ?? 0) + brokenFiles);
} catch {
  console.log(0, 1);
}
