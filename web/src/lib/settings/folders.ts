import { get, type Readable } from 'svelte/store';
import { ANALYTICS_PERMISSION } from '$lib/app/monitoring';
import type { AuthState } from '$lib/stores/auth';

type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

// After the folder list changed and reached the core's store file, the
// hand-history monitor is restarted so it watches the new list at once.
export async function watchChangedFolders(deps: {
  invoke: Invoke;
  saved: () => Promise<void>;
  auth: Readable<AuthState> & { getToken(): Promise<string | null> };
  hasPermission: Readable<(p: string) => boolean>;
}): Promise<void> {
  await deps.saved();
  if (!get(deps.auth).isSignedIn || !get(deps.hasPermission)(ANALYTICS_PERMISSION)) return;
  try {
    const token = await deps.auth.getToken();
    if (!token) return;
    await deps.invoke('start_hand_history_monitoring', { token });
  } catch (e) {
    console.error('Failed to start hand history monitoring:', e);
  }
}
