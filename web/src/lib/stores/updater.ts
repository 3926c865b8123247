import { writable, type Readable } from 'svelte/store';
import { invoke as bridgeInvoke, listen as bridgeListen } from '$lib/platform';

export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data?: { chunkLength?: number } }
  | { event: 'Finished' };

export interface Update {
  version: string;
  notes?: string;
  pub_date?: string | null;
  downloadAndInstall(onEvent: (event: DownloadEvent) => void): Promise<void>;
}

export interface UpdaterPlatform {
  check(): Promise<Update | null>;
  restart(): Promise<void>;
}

export interface UpdaterState {
  checking: boolean;
  downloading: boolean;
  progress: number;
  status: string | null;
  error: string | null;
  availableUpdate: Update | null;
}

export interface UpdaterStore extends Readable<UpdaterState> {
  checkForUpdates(autoInstall?: boolean): Promise<void>;
  downloadAndInstall(): Promise<void>;
  dismiss(): void;
}

function messageOf(e: unknown, fallback: string): string {
  return e instanceof Error && e.message ? e.message : fallback;
}

export function createUpdaterStore(platform: UpdaterPlatform): UpdaterStore {
  const store = writable<UpdaterState>({
    checking: false,
    downloading: false,
    progress: 0,
    status: null,
    error: null,
    availableUpdate: null
  });
  const patch = (p: Partial<UpdaterState>) => store.update((s) => ({ ...s, ...p }));
  let current: Update | null = null;

  async function downloadAndInstall() {
    const update = current;
    if (!update) return;
    patch({ downloading: true });
    let downloaded = 0;
    let total = 0;
    try {
      await update.downloadAndInstall((e) => {
        if (e.event === 'Started') total = e.data?.contentLength ?? 0;
        else if (e.event === 'Progress') {
          downloaded += e.data?.chunkLength ?? 0;
          if (total > 0) patch({ progress: Math.min(100, Math.floor((downloaded / total) * 100 + 0.5)) });
        }
      });
      patch({ status: 'Update installed. Restarting...' });
      await platform.restart();
    } catch (e) {
      patch({ error: messageOf(e, 'Failed to install update'), downloading: false });
    }
  }

  return {
    subscribe: store.subscribe,
    async checkForUpdates(autoInstall = false) {
      patch({ checking: true, error: null, status: null });
      try {
        const update = await platform.check();
        if (update) {
          current = update;
          patch({ availableUpdate: update, status: `Update available: v${update.version}` });
          if (autoInstall) await downloadAndInstall();
        } else {
          // An update found earlier is no longer offered: nothing may install it.
          current = null;
          patch({ availableUpdate: null, status: "You're on the latest version!" });
        }
      } catch (e) {
        patch({ error: messageOf(e, 'Failed to check for updates') });
      } finally {
        patch({ checking: false });
      }
    },
    downloadAndInstall,
    dismiss() {
      current = null;
      patch({ availableUpdate: null, status: null });
    }
  };
}

type Invoke = <T = unknown>(name: string, args?: Record<string, unknown>) => Promise<T>;
type Listen = typeof bridgeListen;

interface CheckReply {
  version: string;
  currentVersion?: string;
  notes?: string;
  pubDate?: string | null;
}

// The shell rejects with the reason's text; the store shows an Error's message.
const asError = (e: unknown) => (e instanceof Error ? e : new Error(typeof e === 'string' ? e : String(e)));

export function shellUpdater(invoke: Invoke = bridgeInvoke, listen: Listen = bridgeListen): UpdaterPlatform {
  return {
    async check() {
      let reply: CheckReply | null;
      try {
        reply = await invoke<CheckReply | null>('plugin:updater|check');
      } catch (e) {
        throw asError(e);
      }
      if (!reply || typeof reply.version !== 'string') return null;
      const { version } = reply;
      return {
        version,
        notes: typeof reply.notes === 'string' ? reply.notes : undefined,
        pub_date: reply.pubDate ?? null,
        async downloadAndInstall(onEvent) {
          // Progress reaches only a subscription the shell has registered.
          const stop = await listen<DownloadEvent>('updater-download', (e) => onEvent(e), { target: 'window' });
          try {
            await invoke('plugin:updater|download_and_install', { version });
          } catch (e) {
            throw asError(e);
          } finally {
            stop();
          }
        }
      };
    },
    async restart() {
      try {
        await invoke('plugin:process|restart');
      } catch (e) {
        throw asError(e);
      }
    }
  };
}

export const updater = createUpdaterStore(shellUpdater());
