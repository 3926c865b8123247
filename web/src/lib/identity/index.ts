import { invoke } from '$lib/platform';
import { createBridgeFetch } from './bridgeFetch';
import { identityHost } from './publishableKey';
import type { IdentityClient, IdentityLoader } from './types';

export type { IdentityClient, IdentityLoader, IdentitySession, IdentityUser } from './types';

// End-to-end and page tests put a stand-in client here before the page
// loads (over DevTools or as a browser init script); the shipped pages never
// set it. Only the core decides what a token allows, so a stand-in gains
// nothing the core would not check.
interface TestHooks {
  __vmIdentityClient?: IdentityClient | (() => Promise<IdentityClient>);
}

// The service's own client and sign-in UI, loaded on demand (they are about
// half of the pages' code) from their entries without remote code.
let pageFetch: typeof fetch | undefined;

// Offline, the service's client keeps retrying and its load never settles;
// the gate then says so instead of spinning for ever.
export const LOAD_TIME_LIMIT_MS = 20000;
export const UNREACHABLE = 'The identity service cannot be reached. Check the internet connection and try again.';

async function loadServiceClient(): Promise<IdentityClient> {
  const { publishableKey } = await invoke<{ publishableKey: string }>('plugin:clerk|initialize');
  const host = identityHost(publishableKey);
  pageFetch ??= window.fetch.bind(window);
  window.fetch = createBridgeFetch(invoke, host, pageFetch);
  const [{ Clerk }, { ui }] = await Promise.all([import('@clerk/clerk-js/no-rhc'), import('@clerk/ui/no-rhc')]);
  const clerk = new Clerk(publishableKey);
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    await Promise.race([
      // Telemetry would post to a host of its own, which the pages may not reach.
      clerk.load({ ui: { ClerkUI: ui.ClerkUI }, telemetry: false }),
      new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(UNREACHABLE)), LOAD_TIME_LIMIT_MS)))
    ]);
  } finally {
    clearTimeout(timer);
  }
  // Offline the client settles as "degraded", without the instance's
  // settings: its sign-in form would show but could never sign anyone in.
  // A session it still holds is kept, since the core checks every token.
  const status = (clerk as { status?: string }).status;
  if (status !== undefined && status !== 'ready' && !clerk.user) throw new Error(UNREACHABLE);
  return {
    get user() {
      return clerk.user as IdentityClient['user'];
    },
    get session() {
      return clerk.session as IdentityClient['session'];
    },
    addListener: (listener) => clerk.addListener(() => listener()),
    openSignIn: () => clerk.openSignIn(),
    signOut: () => clerk.signOut()
  };
}

export const loadIdentityClient: IdentityLoader = async () => {
  const hook = (globalThis as TestHooks).__vmIdentityClient;
  if (hook) return typeof hook === 'function' ? hook() : hook;
  return loadServiceClient();
};
