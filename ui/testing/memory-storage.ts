// A fake web `Storage` for settings tests: holds text per key, records writes, can be told to fail.

export class MemoryStorage implements Pick<Storage, "getItem" | "setItem"> {
  readonly items = new Map<string, string>();
  /** Every successful setItem, in order. */
  readonly writes: Array<{ key: string; value: string }> = [];
  failReads = false;
  failWrites = false;

  constructor(initial: Record<string, string> = {}) {
    for (const [key, value] of Object.entries(initial)) this.items.set(key, value);
  }

  getItem(key: string): string | null {
    if (this.failReads) throw new Error("SecurityError: storage is not available");
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.failWrites) throw new Error("QuotaExceededError: storage is full");
    this.items.set(key, value);
    this.writes.push({ key, value });
  }

  /** The stored JSON under a key, parsed (undefined when nothing is stored). */
  json(key: string): unknown {
    const text = this.items.get(key);
    return text === undefined ? undefined : JSON.parse(text);
  }
}
