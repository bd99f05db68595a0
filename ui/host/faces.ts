// The style sheet names the Windows faces first. Each one missing costs a font lookup per text
// style before the first paint (about 20 ms on the first screen), so where the host says none is
// installed the page asks for its stand-ins straight away.
import type { NativeShell } from "./native";

export function applyInstalledFaces(root: HTMLElement, shell: Pick<NativeShell, "installedFaces"> | null): void {
  if (shell?.installedFaces?.length === 0) root.dataset.windowsFaces = "absent";
}
