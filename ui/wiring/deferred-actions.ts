// Actions the first screen can hold before the code behind them has loaded: a call made meanwhile
// waits and then runs, in order, as if made when the code arrived.
import type { NoticeAction } from "../state/notices";
import type { Actions } from "../views/actions";

export interface DeferredActions {
  actions: Actions;
  /** Hands over the real actions and runs the calls that waited. */
  arrive(real: Actions): void;
}

/** `offered` answers `noticeActionOffered` (a question, not an action) until the real actions arrive. */
export function deferredActions(offered: (action: NoticeAction) => boolean): DeferredActions {
  let real: Actions | null = null;
  const waiting: Array<(actions: Actions) => void> = [];
  const run = (actions: Actions, name: string, args: unknown[]): unknown =>
    (actions[name as keyof Actions] as (...a: unknown[]) => unknown)(...args);
  const actions = new Proxy({} as Actions, {
    get(_target, name) {
      // Only action names; "then" too would make the object look like a promise.
      if (typeof name !== "string" || name === "then") return undefined;
      if (name === "noticeActionOffered") return (action: NoticeAction) => real?.noticeActionOffered?.(action) ?? offered(action);
      return (...args: unknown[]) => {
        if (real) return run(real, name, args);
        return new Promise((resolve, reject) => {
          waiting.push((arrived) => {
            try {
              resolve(run(arrived, name, args));
            } catch (error) {
              reject(error);
            }
          });
        });
      };
    },
  });
  return {
    actions,
    arrive(arrived) {
      real = arrived;
      for (const call of waiting.splice(0)) call(arrived);
    },
  };
}
