// Marks of the main page's start-up steps in the page's performance timeline; the start-up
// benchmark asks for them once the window is shown, to lay them beside the host's steps.

const PREFIX = "ardeno:";
globalThis.performance?.mark?.(`${PREFIX}modules loaded`);

/** Notes that the page has reached `step`. Cheap, and harmless where the timeline is missing. */
export function markStart(step: string): void {
  globalThis.performance?.mark?.(`${PREFIX}${step}`);
}

/**
 * Marks `step` once the next frame has been drawn: a task queued from the frame's callback runs
 * after that frame's layout and paint.
 */
export function markAfterNextPaint(step: string): void {
  globalThis.requestAnimationFrame?.(() => setTimeout(() => markStart(step)));
}

export interface StartMark {
  step: string;
  /** Wall-clock milliseconds since the epoch. */
  at: number;
}

/** The page's load steps and every start mark, in time order, on the wall clock. */
export function startMarks(timeline: Performance = globalThis.performance): StartMark[] {
  const origin = timeline.timeOrigin;
  const marks: StartMark[] = [];
  const navigation = timeline.getEntriesByType("navigation")[0] as PerformanceNavigationTiming | undefined;
  if (navigation) {
    marks.push({ step: "page response", at: origin + navigation.responseEnd });
    marks.push({ step: "dom interactive", at: origin + navigation.domInteractive });
  }
  for (const entry of timeline.getEntriesByType("mark")) {
    if (entry.name.startsWith(PREFIX)) marks.push({ step: entry.name.slice(PREFIX.length), at: origin + entry.startTime });
  }
  return marks.sort((a, b) => a.at - b.at);
}
