import { get, writable, type Readable } from 'svelte/store';
import { invoke as bridgeInvoke } from '$lib/platform';
import { defaultStorage, persistedStore, type PreferenceStorage } from './persisted';

const KEY = 'handHistoryFolderPaths';
// The core's hand-history monitor reads the folders from this store file.
export const CORE_STORE_FILE = 'localStorage.json';

export interface HandHistoryFolderPathsStore extends Readable<string[]> {
  add(path: string): void;
  remove(path: string): void;
  clear(): void;
  // Settles once the core's list has been read and every change so far has
  // reached the core's store file.
  saved(): Promise<void>;
  // Why the last copy to the core's store file failed, until one succeeds:
  // the monitor reads its folders from that file alone.
  saveError: Readable<string | null>;
}

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;
type Change = (paths: string[]) => string[];

// A list of texts, each kept once: a repeated entry would break the card's
// list, which is keyed by path.
function acceptPaths(parsed: unknown): string[] | undefined {
  if (!Array.isArray(parsed) || !parsed.every((p) => typeof p === 'string')) return undefined;
  return [...new Set(parsed as string[])];
}

const addPath =
  (path: string): Change =>
  (paths) =>
    paths.includes(path) ? paths : [...paths, path];
const removePath =
  (path: string): Change =>
  (paths) =>
    paths.filter((p) => p !== path);
const clearPaths: Change = () => [];

// The web engine writes local storage to disk seconds late, so after a
// crash its list may be older than the one the core saved at once: the
// core's copy is the one a start trusts. Until the core has answered, the
// store shows the local list and records every change, to replay it on the
// core's list.
export function createHandHistoryFolderPathsStore(
  storage: PreferenceStorage = defaultStorage(),
  invoke: Invoke = bridgeInvoke
): HandHistoryFolderPathsStore {
  const store = persistedStore<string[]>(storage, KEY, () => [], acceptPaths);
  let pending: Change[] | null = [];

  const saveError = writable<string | null>(null);

  const writeCore = async (value: string[]) => {
    await invoke('plugin:store|set', { path: CORE_STORE_FILE, key: KEY, value });
    await invoke('plugin:store|save', { path: CORE_STORE_FILE });
    saveError.set(null);
  };
  const logWrite = (e: unknown) => {
    console.error('Failed to store the hand history folders:', e);
    saveError.set(String(e));
  };

  const readCore = async (): Promise<string[] | undefined> => {
    try {
      const value = await invoke('plugin:store|get', { path: CORE_STORE_FILE, key: KEY });
      if (value === null || value === undefined) return undefined;
      const paths = acceptPaths(value);
      if (!paths) console.error('Failed to read the hand history folders:', `not a list of texts: ${JSON.stringify(value)}`);
      return paths;
    } catch (e) {
      console.error('Failed to read the hand history folders:', e);
      return undefined;
    }
  };

  // Each copy goes to the core's store file after the one before it, so the
  // file ends with the latest list.
  let queue: Promise<void> = readCore()
    .then((core) => {
      // With no list of the core's, the local one (an older version kept
      // only that) becomes the core's.
      if (core) store.set((pending ?? []).reduce((paths, change) => change(paths), core));
      pending = null;
      return writeCore([...get(store)]);
    })
    .catch(logWrite);

  store.subscribe((paths) => {
    if (pending) return;
    const value = [...paths];
    queue = queue.then(() => writeCore(value)).catch(logWrite);
  });

  const change = (c: Change) => {
    pending?.push(c);
    store.update(c);
  };

  return {
    subscribe: store.subscribe,
    add: (path) => change(addPath(path)),
    remove: (path) => change(removePath(path)),
    clear: () => change(clearPaths),
    saved: () => queue,
    saveError: { subscribe: saveError.subscribe }
  };
}

export const handHistoryFolderPaths = createHandHistoryFolderPathsStore();
