// A component that re-renders only when one of its props changes identity, so one changed line
// of a long caption list costs one line of work.
import { Component, type ComponentChild } from "preact";

export function pure<P extends object>(render: (props: P) => ComponentChild, name: string): new (props: P) => Component<P> {
  class Pure extends Component<P> {
    override shouldComponentUpdate(next: P): boolean {
      const current = this.props as Record<string, unknown>;
      const incoming = next as Record<string, unknown>;
      for (const key in incoming) if (!Object.is(current[key], incoming[key])) return true;
      for (const key in current) if (!(key in incoming)) return true;
      return false;
    }
    override render(props: P): ComponentChild {
      return render(props);
    }
  }
  Object.defineProperty(Pure, "name", { value: name });
  return Pure;
}
