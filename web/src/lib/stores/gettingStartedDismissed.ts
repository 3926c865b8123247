import type { Readable } from 'svelte/store';
import { defaultStorage, persistedStore, type PreferenceStorage } from './persisted';

export interface GettingStartedDismissedStore extends Readable<boolean> {
  dismiss(): void;
}

export function createGettingStartedDismissedStore(
  storage: PreferenceStorage = defaultStorage()
): GettingStartedDismissedStore {
  const store = persistedStore(storage, 'gettingStartedDismissed', () => false, (parsed) => Boolean(parsed));
  return {
    subscribe: store.subscribe,
    dismiss: () => store.set(true)
  };
}

export const gettingStartedDismissed = createGettingStartedDismissedStore();
