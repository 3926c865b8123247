import { writable, type Writable } from 'svelte/store';

export interface PreferenceStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

// Outside a web view (the build's own module analysis) there is no local
// storage; a store then lives in memory only.
function memoryStorage(): PreferenceStorage {
  const items = new Map<string, string>();
  return {
    getItem: (key) => items.get(key) ?? null,
    setItem: (key, value) => void items.set(key, value)
  };
}

export function defaultStorage(): PreferenceStorage {
  return typeof localStorage === 'undefined' ? memoryStorage() : localStorage;
}

// Reads the stored JSON text of `key`: absent, unparsable or of another form
// (`accept` gives undefined) yields the default.
export function readPreference<T>(
  storage: PreferenceStorage,
  key: string,
  fallback: () => T,
  accept: (parsed: unknown) => T | undefined
): T {
  let text: string | null;
  try {
    text = storage.getItem(key);
  } catch (e) {
    console.error(`Failed to read preference ${key}:`, e);
    return fallback();
  }
  if (text === null) return fallback();
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return fallback();
  }
  return accept(parsed) ?? fallback();
}

// A store that starts from the stored value and writes its whole value back
// at once and after every change, so a page that uses it always leaves a
// valid value (defaults included) under its key.
export function persistedStore<T>(
  storage: PreferenceStorage,
  key: string,
  fallback: () => T,
  accept: (parsed: unknown) => T | undefined
): Writable<T> {
  const store = writable(readPreference(storage, key, fallback, accept));
  store.subscribe((value) => {
    try {
      storage.setItem(key, JSON.stringify(value));
    } catch (e) {
      console.error(`Failed to save preference ${key}:`, e);
    }
  });
  return store;
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
