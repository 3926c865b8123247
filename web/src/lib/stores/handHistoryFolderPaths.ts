import type { Readable } from 'svelte/store';
import { invoke as bridgeInvoke } from '$lib/platform';
import { defaultStorage, persistedStore, type PreferenceStorage } from './persisted';

const KEY = 'handHistoryFolderPaths';
// The core's hand-history monitor reads the folders from this store file.
export const CORE_STORE_FILE = 'localStorage.json';

export interface HandHistoryFolderPathsStore extends Readable<string[]> {
  add(path: string): void;
  remove(path: string): void;
  clear(): void;
  // Settles once every change so far has reached the core's store file.
  saved(): Promise<void>;
}

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

function acceptPaths(parsed: unknown): string[] | undefined {
  if (!Array.isArray(parsed) || !parsed.every((p) => typeof p === 'string')) return undefined;
  return parsed;
}

export function createHandHistoryFolderPathsStore(
  storage: PreferenceStorage = defaultStorage(),
  invoke: Invoke = bridgeInvoke
): HandHistoryFolderPathsStore {
  const store = persistedStore<string[]>(storage, KEY, () => [], acceptPaths);

  // Each copy goes to the core's store file after the one before it, so the
  // file ends with the latest list.
  let queue: Promise<void> = Promise.resolve();
  store.subscribe((paths) => {
    const value = [...paths];
    queue = queue
      .then(async () => {
        await invoke('plugin:store|set', { path: CORE_STORE_FILE, key: KEY, value });
        await invoke('plugin:store|save', { path: CORE_STORE_FILE });
      })
      .catch((e) => console.error('Failed to store the hand history folders:', e));
  });

  return {
    subscribe: store.subscribe,
    add: (path) =>
      store.update((paths) => (paths.includes(path) ? paths : [...paths, path])),
    remove: (path) => store.update((paths) => paths.filter((p) => p !== path)),
    clear: () => store.set([]),
    saved: () => queue
  };
}

export const handHistoryFolderPaths = createHandHistoryFolderPathsStore();
