import { get, type Readable } from 'svelte/store';
import { permitted, type AuthState } from '$lib/stores/auth';

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export const ANALYTICS_PERMISSION = 'view:analytics';

// Runs for every state of the identity store: a signed-in state with a token
// starts table monitoring and, with the permission, hand-history monitoring
// (after the folder list has reached the core's store file). Runs overlap;
// the core treats repeated starts as no-ops or restarts. The permission is
// read from the state given: a store derived from the identity store is told
// of the change only after this subscriber has run.
export function monitoringSubscriber(
  invoke: Invoke,
  foldersSaved: () => Promise<void>
): (state: AuthState) => Promise<void> {
  return async (state) => {
    const token = state.token;
    if (!state.isSignedIn || !token) return;
    try {
      await invoke('start_window_monitoring', { token });
    } catch (e) {
      console.error('Failed to start window monitoring:', e);
    }
    if (!permitted(state, ANALYTICS_PERMISSION)) return;
    await foldersSaved();
    try {
      await invoke('start_hand_history_monitoring', { token });
    } catch (e) {
      console.error('Failed to start hand history monitoring:', e);
    }
  };
}

export interface GateStatus {
  status: string;
  error: string | null;
}

export interface Gate {
  start(): Promise<void>;
  retry(): Promise<void>;
}

export interface GateDeps {
  auth: Readable<AuthState> & { initialize(): Promise<void>; signIn(): Promise<void> };
  onStatus: (status: GateStatus) => void;
  subscriber: (state: AuthState) => Promise<void>;
}

function errorText(e: unknown): string {
  if (e instanceof Error) return e.message || String(e);
  return typeof e === 'string' ? e : String(e);
}

// The main window's start-up: load the identity client, ask for sign-in when
// nobody is signed in, and follow the identity store for the page's life.
export function createGate({ auth, onStatus, subscriber }: GateDeps): Gate {
  let subscribed = false;

  async function initialize(): Promise<void> {
    onStatus({ status: 'Initializing...', error: null });
    try {
      await auth.initialize();
      onStatus({ status: 'Ready!', error: null });
    } catch (e) {
      console.error('Failed to initialize:', e);
      onStatus({ status: 'Initializing...', error: errorText(e) });
    }
    if (!get(auth).isSignedIn) {
      try {
        await auth.signIn();
      } catch (e) {
        console.error('Failed to open sign-in:', e);
      }
    }
  }

  return {
    async start() {
      onStatus({ status: 'Starting...', error: null });
      await initialize();
      if (subscribed) return;
      subscribed = true;
      auth.subscribe((state) => {
        subscriber(state).catch((e) => console.error('Failed to start monitoring:', e));
      });
    },
    retry: initialize
  };
}
