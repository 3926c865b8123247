import type { RngColorBand } from '$lib/stores/rngColorRanges';

export const MIN_BANDS = 2;
export const MAX_BANDS = 10;
export const ADDED_BAND_COLOR = '#808080';

const copy = (bands: readonly RngColorBand[]) => bands.map((b) => ({ ...b }));

// The tile of a band shows its middle number, halves rounded up.
export function bandMiddle(band: RngColorBand): number {
  return Math.floor((band.lower + band.upper) / 2 + 0.5);
}

// The last band is split in two at its middle; the new half is grey.
export function addBand(bands: readonly RngColorBand[]): RngColorBand[] {
  if (bands.length >= MAX_BANDS || bands.length === 0) return copy(bands);
  const next = copy(bands);
  const last = next[next.length - 1];
  const middle = Math.floor((last.lower + last.upper) / 2);
  const upper = last.upper;
  last.upper = middle;
  next.push({ lower: middle + 1, upper, color: ADDED_BAND_COLOR });
  return next;
}

// A removed band's numbers go to its neighbour: the next one for the first
// band, the previous one otherwise.
export function removeBand(bands: readonly RngColorBand[], index: number): RngColorBand[] {
  if (bands.length <= MIN_BANDS || index < 0 || index >= bands.length) return copy(bands);
  const next = copy(bands);
  if (index === 0) next[1].lower = 0;
  else next[index - 1].upper = next[index].upper;
  next.splice(index, 1);
  return next;
}

// The slider's thumbs are the upper bounds of every band but the last,
// sorted as numbers so the bands stay ordered whatever thumb passed another.
export function moveThumbs(bands: readonly RngColorBand[], values: readonly number[]): RngColorBand[] {
  const next = copy(bands);
  const sorted = [...values].sort((a, b) => a - b);
  for (let k = 0; k < next.length - 1 && k < sorted.length; k++) {
    next[k].upper = sorted[k];
    next[k + 1].lower = sorted[k] + 1;
  }
  return next;
}

export function thumbValues(bands: readonly RngColorBand[]): number[] {
  return bands.slice(0, -1).map((b) => b.upper);
}
