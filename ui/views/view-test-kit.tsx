// Helpers for component tests: an English translator, actions that record their calls, and
// mounting inside the page's context.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { render, type ComponentChild } from "preact";
import { act } from "preact/test-utils";
import { createTranslator } from "../i18n/translator";
import type { Actions } from "./actions";
import { ActionsContext, I18nContext, type ViewTranslator } from "./context";

const locales = join(dirname(fileURLToPath(import.meta.url)), "../locales");
// The shared texts and the Linux edition's own, as the build merges them.
const english: Record<string, string> = {
  ...JSON.parse(readFileSync(join(locales, "en.json"), "utf8")),
  ...JSON.parse(readFileSync(join(locales, "linux/en.json"), "utf8")),
};

/** The English catalogue; `locale` only changes what the views are told (direction, language). */
export function englishTranslator(locale = "en"): ViewTranslator {
  return { ...createTranslator("en", english, english), locale };
}

export type ActionCall = [name: keyof Actions, ...args: unknown[]];

/** Actions that only record what was asked of them. */
export function recordingActions(): { actions: Actions; calls: ActionCall[] } {
  const calls: ActionCall[] = [];
  const actions = new Proxy({} as Actions, {
    // A question, not an action: left out, so every notice action counts as offered.
    get: (_target, name) =>
      name === "noticeActionOffered"
        ? undefined
        : (...args: unknown[]) => {
            calls.push([name as keyof Actions, ...args]);
            return name === "copyDiagnostics" ? Promise.resolve() : undefined;
          },
  });
  return { actions, calls };
}

export interface Mounted {
  container: HTMLElement;
  unmount(): void;
}

/** Renders inside the context (unless told otherwise) into a fresh element of the document. */
export function mount(vnode: ComponentChild, context: { actions?: Actions | null; translator?: ViewTranslator | null } = {}): Mounted {
  const container = document.createElement("div");
  document.body.append(container);
  const actions = context.actions === undefined ? recordingActions().actions : context.actions;
  const translator = context.translator === undefined ? englishTranslator() : context.translator;
  act(() => {
    render(
      <ActionsContext.Provider value={actions}>
        <I18nContext.Provider value={translator}>{vnode}</I18nContext.Provider>
      </ActionsContext.Provider>,
      container,
    );
  });
  return {
    container,
    unmount() {
      act(() => render(null, container));
      container.remove();
    },
  };
}

/** Runs a store update (or any change) and lets Preact finish rendering and effects. */
export function change(fn: () => void): void {
  act(fn);
}

export function texts(root: ParentNode, selector: string): string[] {
  return [...root.querySelectorAll(selector)].map((el) => el.textContent ?? "");
}
