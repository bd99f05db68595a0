// A fake Web Locks manager: exclusive locks by name, granted in request order, with the grant
// controlled by the test (`grantNext`) or immediate (`autoGrant`).
import type { LockManagerLike } from "../host/session-lock";

interface Request {
  name: string;
  callback: () => Promise<void>;
}

export class FakeLocks implements LockManagerLike {
  /** Names currently held. */
  readonly held = new Set<string>();
  readonly waiting: Request[] = [];
  /** Every grant and release, in order ("grant x", "release x"). */
  readonly log: string[] = [];

  constructor(public autoGrant = true) {}

  request(name: string, _options: { mode: "exclusive" }, callback: () => Promise<void>): Promise<unknown> {
    return new Promise((resolve, reject) => {
      this.waiting.push({
        name,
        callback: () => callback().then(resolve, reject),
      });
      if (this.autoGrant) this.pump();
    });
  }

  /** Grants the oldest waiting request whose lock is free; true when one was granted. */
  grantNext(): boolean {
    const index = this.waiting.findIndex((r) => !this.held.has(r.name));
    if (index < 0) return false;
    const [request] = this.waiting.splice(index, 1);
    if (!request) return false;
    this.held.add(request.name);
    this.log.push(`grant ${request.name}`);
    void request.callback().finally(() => {
      this.held.delete(request.name);
      this.log.push(`release ${request.name}`);
      if (this.autoGrant) this.pump();
    });
    return true;
  }

  private pump(): void {
    while (this.grantNext()) {
      // grant every request whose lock is free
    }
  }
}
