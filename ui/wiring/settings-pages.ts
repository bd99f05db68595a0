// The desktop's settings panels that notices can open, and whether a notice may offer one.
import { errorText } from "../host/host-error";
import type { NativeShell } from "../host/native";
import type { NoticeAction } from "../state/notices";

export interface SettingsPages {
  sound: boolean;
  microphonePrivacy: boolean;
}

/** Which settings panels this desktop has; unknown (every action offered) when the host cannot say. */
export async function desktopSettingsPages(shell: NativeShell, log: (line: string) => void): Promise<SettingsPages | null> {
  try {
    const pages = (shell.settingsPages ?? (await shell.invoke("desktop_settings_pages"))) as {
      sound?: unknown;
      microphone_privacy?: unknown;
    } | null;
    return { sound: pages?.sound === true, microphonePrivacy: pages?.microphone_privacy === true };
  } catch (error) {
    log(`settings panels unknown: ${errorText(error)}`);
    return null;
  }
}

/** False for a panel this desktop lacks; every other action, and any action on an unknown desktop, is offered. */
export function noticeActionOffered(pages: SettingsPages | undefined, action: NoticeAction): boolean {
  if (pages === undefined) return true;
  if (action === "openSoundSettings") return pages.sound;
  if (action === "openMicrophonePrivacy") return pages.microphonePrivacy;
  return true;
}
