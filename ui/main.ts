// Minimal main page: proves the bridge until the real interface lands.
import { connectNativeShell, hasNativeShell } from "./shell/native";

const root = document.getElementById("app")!;

function line(id: string, text: string): void {
  const p = document.createElement("p");
  p.id = id;
  p.textContent = text;
  root.append(p);
}

async function boot(): Promise<void> {
  if (!hasNativeShell()) {
    line("install-kind", "Not running inside Ardeno.");
    return;
  }
  const shell = connectNativeShell();
  const links = document.createElement("ul");
  links.id = "deep-links";
  const addLink = (url: string) => {
    const li = document.createElement("li");
    li.textContent = url;
    links.append(li);
  };
  try {
    line("install-kind", `Install kind: ${String(await shell.invoke("install_kind"))}`);
  } catch (error) {
    line("install-kind", `install_kind failed: ${String(error)}`);
  }
  root.append(links);
  for (const url of (await shell.deepLinks.getCurrent()) ?? []) addLink(url);
  shell.deepLinks.onOpenUrls((urls) => urls.forEach(addLink));
  await shell.window.show("main");
}

void boot();
