import type { RngColorBand } from '$lib/stores/rngColorRanges';

export const UNBANDED_COLOR = '#4ade80';
export const ROLL_SHOW_DELAY_MS = 100;
export const ROLL_ANIMATION_MS = 400;

// The first band, in stored order, that holds the number.
export function rollColor(value: number, bands: readonly RngColorBand[]): string {
  for (const band of bands) {
    if (band.lower <= value && value <= band.upper) return band.color;
  }
  return UNBANDED_COLOR;
}

// A whole number from 1 to 100 for 0 <= r < 1.
export function rollValue(r: number): number {
  return Math.floor(r * 100) + 1;
}

export interface Timers {
  setTimeout(handler: () => void, ms: number): unknown;
}

export interface Roller {
  // Returns false when the trigger was ignored.
  trigger(): boolean;
  readonly animating: boolean;
}

// A roll shows its number 100 ms after the trigger and takes no new trigger
// until 400 ms after it.
export function createRoller(
  onNumber: (value: number) => void,
  onAnimating: (animating: boolean) => void,
  options: { random?: () => number; timers?: Timers; locked?: () => boolean } = {}
): Roller {
  const random = options.random ?? Math.random;
  const timers: Timers = options.timers ?? { setTimeout: (h, ms) => setTimeout(h, ms) };
  let animating = false;
  return {
    get animating() {
      return animating;
    },
    trigger() {
      if (options.locked?.() || animating) return false;
      animating = true;
      onAnimating(true);
      timers.setTimeout(() => onNumber(rollValue(random())), ROLL_SHOW_DELAY_MS);
      timers.setTimeout(() => {
        animating = false;
        onAnimating(false);
      }, ROLL_ANIMATION_MS);
      return true;
    }
  };
}
