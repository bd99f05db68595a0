// Writing text to the clipboard: the asynchronous clipboard where the page may use it, else the
// older copy command on a hidden text area.
export async function writeClipboard(text: string, doc: Document = document): Promise<void> {
  try {
    if (globalThis.navigator?.clipboard?.writeText) {
      await globalThis.navigator.clipboard.writeText(text);
      return;
    }
  } catch {
    // Not allowed here (an insecure origin, no user gesture): try the copy command.
  }
  const area = doc.createElement("textarea");
  area.value = text;
  area.setAttribute("readonly", "");
  area.style.position = "fixed";
  area.style.opacity = "0";
  doc.body.append(area);
  try {
    area.select();
    if (!doc.execCommand("copy")) throw new Error("the clipboard refused the text");
  } finally {
    area.remove();
  }
}
