import type { Readable } from 'svelte/store';
import { defaultStorage, persistedStore, type PreferenceStorage } from './persisted';

export interface SidebarOpenStore extends Readable<boolean> {
  toggle(): void;
  open(): void;
  close(): void;
}

export function createSidebarOpenStore(storage: PreferenceStorage = defaultStorage()): SidebarOpenStore {
  const store = persistedStore(storage, 'sidebarOpen', () => false, (parsed) => Boolean(parsed));
  return {
    subscribe: store.subscribe,
    toggle: () => store.update((open) => !open),
    open: () => store.set(true),
    close: () => store.set(false)
  };
}

export const sidebarOpen = createSidebarOpenStore();
