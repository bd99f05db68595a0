// The target picker on the local engine, out of the box: the choices marked "offline" are English
// and the targets of the routes list, chains through Catalan included.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { repoRoot } from "./harness/program";
import { useWorld } from "./harness/world";

const world = useWorld({ name: "offline-targets", devservice: false });

const listed = readFileSync(join(repoRoot, "src/speech/offline-routes.txt"), "utf8")
  .split("\n")
  .filter((line) => line !== "" && !line.startsWith("#"))
  .map((line) => line.split("\t")[0]!);

describe("offline targets", () => {
  it("marks English and every listed target offline in the target picker, and no other", async () => {
    const driver = await world.openProgram(world.outOfTheBoxEnv());
    const marked = await driver.execute<string[]>(
      `return Array.from(document.querySelectorAll('.language-picker select')[1].options)
         .filter((o) => o.textContent.includes('offline')).map((o) => o.value)`,
    );
    expect(marked.sort()).toEqual(["en", ...new Set(listed)].sort());
  });
});
