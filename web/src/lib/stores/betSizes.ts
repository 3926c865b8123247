import type { Readable } from 'svelte/store';
import { defaultStorage, isPlainObject, persistedStore, type PreferenceStorage } from './persisted';

export type BetSizeType = 'potPercentage' | 'bigBlinds';

export interface BetSize {
  type: BetSizeType;
  value: number;
}

export const BET_SIZE_KEYS = ['1', '2', '3', '4', '5', '6'] as const;
export type BetSizeKey = (typeof BET_SIZE_KEYS)[number];
export type BetSizes = Record<BetSizeKey, BetSize>;

const KEY = 'betSizes';

export function defaultBetSizes(): BetSizes {
  return {
    '1': { type: 'potPercentage', value: 50 },
    '2': { type: 'potPercentage', value: 75 },
    '3': { type: 'potPercentage', value: 100 },
    '4': { type: 'potPercentage', value: 125 },
    '5': { type: 'potPercentage', value: 150 },
    '6': { type: 'bigBlinds', value: 10 }
  };
}

function acceptBetSize(value: unknown): BetSize | undefined {
  if (!isPlainObject(value)) return undefined;
  const { type, value: amount } = value;
  if (type !== 'potPercentage' && type !== 'bigBlinds') return undefined;
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return undefined;
  return { type, value: amount };
}

// An object with a bet size under each of the six keys, or undefined.
export function acceptBetSizes(parsed: unknown): BetSizes | undefined {
  if (!isPlainObject(parsed)) return undefined;
  const result: Partial<BetSizes> = {};
  for (const key of BET_SIZE_KEYS) {
    const size = acceptBetSize(parsed[key]);
    if (!size) return undefined;
    result[key] = size;
  }
  return result as BetSizes;
}

export interface BetSizesStore extends Readable<BetSizes> {
  update(key: BetSizeKey, size: BetSize): void;
  reset(): void;
  setAll(sizes: BetSizes): void;
}

export function createBetSizesStore(
  storage: PreferenceStorage = defaultStorage(),
  events: Pick<EventTarget, 'addEventListener'> | undefined = typeof window === 'undefined' ? undefined : window
): BetSizesStore {
  const store = persistedStore(storage, KEY, defaultBetSizes, acceptBetSizes);

  // Other windows' edits arrive through the storage event; this window's own
  // writes never do.
  events?.addEventListener('storage', (event) => {
    const { key, newValue } = event as StorageEvent;
    if (key !== KEY || newValue === null) return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(newValue);
    } catch {
      return;
    }
    const sizes = acceptBetSizes(parsed);
    if (sizes) store.set(sizes);
  });

  return {
    subscribe: store.subscribe,
    update: (key, size) => {
      if (!BET_SIZE_KEYS.includes(key)) return;
      store.update((sizes) => ({ ...sizes, [key]: { type: size.type, value: size.value } }));
    },
    reset: () => store.set(defaultBetSizes()),
    setAll: (sizes) => store.set({ ...sizes })
  };
}

export const betSizes = createBetSizesStore();
