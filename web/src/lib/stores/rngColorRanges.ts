import type { Readable } from 'svelte/store';
import { defaultStorage, isPlainObject, persistedStore, type PreferenceStorage } from './persisted';

export interface RngColorBand {
  lower: number;
  upper: number;
  color: string;
}

const KEY = 'rngColors';

export function defaultRngColorRanges(): RngColorBand[] {
  return [
    { lower: 0, upper: 25, color: '#4ade80' },
    { lower: 26, upper: 75, color: '#deb44a' },
    { lower: 76, upper: 100, color: '#dd2121' }
  ];
}

function acceptBand(value: unknown): RngColorBand | undefined {
  if (!isPlainObject(value)) return undefined;
  const { lower, upper, color } = value;
  if (!Number.isInteger(lower) || !Number.isInteger(upper)) return undefined;
  if (typeof color !== 'string' || !/^#[0-9a-fA-F]{6}$/.test(color)) return undefined;
  return { lower: lower as number, upper: upper as number, color };
}

// A non-empty list of well-formed bands, or undefined.
export function acceptRngColorRanges(parsed: unknown): RngColorBand[] | undefined {
  if (!Array.isArray(parsed) || parsed.length === 0) return undefined;
  const bands: RngColorBand[] = [];
  for (const item of parsed) {
    const band = acceptBand(item);
    if (!band) return undefined;
    bands.push(band);
  }
  return bands;
}

export interface RngColorRangesStore extends Readable<RngColorBand[]> {
  reset(): void;
  setAll(bands: RngColorBand[]): void;
}

export function createRngColorRangesStore(storage: PreferenceStorage = defaultStorage()): RngColorRangesStore {
  const store = persistedStore(storage, KEY, defaultRngColorRanges, acceptRngColorRanges);
  return {
    subscribe: store.subscribe,
    reset: () => store.set(defaultRngColorRanges()),
    setAll: (bands) => store.set(bands.map(({ lower, upper, color }) => ({ lower, upper, color })))
  };
}

export const rngColorRanges = createRngColorRangesStore();
