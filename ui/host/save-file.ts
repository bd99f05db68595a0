// The host's "save as": the page offers its content in each file type, the user chooses the place,
// the name and the type in the desktop's dialog, and the host writes the file. Decoded here, once.
import type { NativeShell } from "./native";

export interface SaveFileChoice {
  /** Shown in the dialog's list of types. */
  readonly label: string;
  /** Without the dot: "txt". */
  readonly extension: string;
  readonly content: string;
}

export interface SaveFileRequest {
  readonly title: string;
  /** A bare name; the host adds the first type's extension. */
  readonly suggestedName: string;
  readonly choices: readonly SaveFileChoice[];
}

export interface SavedFile {
  readonly path: string;
  readonly extension: string;
}

/** The saved file, or null when the user cancelled; the host's text when saving failed. */
export async function hostSaveFile(shell: NativeShell, request: SaveFileRequest): Promise<SavedFile | null> {
  const answer = await shell.invoke("shell_save_file", {
    title: request.title,
    suggested_name: request.suggestedName,
    choices: request.choices.map((c) => ({ label: c.label, extension: c.extension, content: c.content })),
  });
  if (answer === null || answer === undefined) return null;
  const { path, extension } = answer as { path?: unknown; extension?: unknown };
  if (typeof path !== "string" || typeof extension !== "string") throw new Error("unexpected answer to shell_save_file");
  return { path, extension };
}

/** The last part of a path, for telling the user where the file went. */
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}
