// Waiting for the page's next drawn frame, for work that should not hold it back.

/** Resolves once a frame with the page as it is has been drawn, or after `limitMs` (a hidden page draws none). */
export function afterNextFrame(limitMs: number): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, limitMs);
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(timer);
        resolve();
      }),
    );
  });
}
