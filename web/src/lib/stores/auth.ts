import { derived, get, writable, type Readable } from 'svelte/store';
import { loadIdentityClient, type IdentityClient, type IdentityLoader, type IdentityUser } from '$lib/identity';

export interface AuthUser {
  id: string;
  email?: string;
  firstName?: string;
  lastName?: string;
  imageUrl?: string;
  publicMetadata: Record<string, unknown>;
}

export interface AuthState {
  isLoaded: boolean;
  isSignedIn: boolean;
  user: AuthUser | null;
  token: string | null;
  appStartedAt: Date;
}

export interface AuthStore extends Readable<AuthState> {
  initialize(): Promise<void>;
  signIn(): Promise<void>;
  signOut(): Promise<void>;
  getToken(): Promise<string | null>;
  readonly hasPermission: Readable<(permission: string) => boolean>;
}

const text = (value: unknown) => (typeof value === 'string' && value !== '' ? value : undefined);

export function toAuthUser(user: IdentityUser): AuthUser {
  const result: AuthUser = {
    id: user.id,
    publicMetadata: user.publicMetadata && typeof user.publicMetadata === 'object' ? user.publicMetadata : {}
  };
  const email = text(user.primaryEmailAddress?.emailAddress);
  const firstName = text(user.firstName);
  const lastName = text(user.lastName);
  const imageUrl = text(user.imageUrl);
  if (email) result.email = email;
  if (firstName) result.firstName = firstName;
  if (lastName) result.lastName = lastName;
  if (imageUrl) result.imageUrl = imageUrl;
  return result;
}

export function permitted(state: AuthState, permission: string): boolean {
  const permissions = state.user?.publicMetadata?.permissions;
  return Array.isArray(permissions) && permissions.includes(permission);
}

export function displayName(user: AuthUser | null | undefined): string {
  if (user?.firstName && user.lastName) return `${user.firstName} ${user.lastName}`;
  return user?.firstName ?? user?.email ?? 'User';
}

// Only an https image is shown; anything else gets the user icon.
export function avatarUrl(user: AuthUser | null | undefined): string | undefined {
  if (!user?.imageUrl) return undefined;
  try {
    return new URL(user.imageUrl).protocol === 'https:' ? user.imageUrl : undefined;
  } catch {
    return undefined;
  }
}

export function createAuthStore(loader: IdentityLoader = loadIdentityClient): AuthStore {
  const appStartedAt = new Date();
  const signedOut = (): AuthState => ({ isLoaded: true, isSignedIn: false, user: null, token: null, appStartedAt });
  const store = writable<AuthState>({ isLoaded: false, isSignedIn: false, user: null, token: null, appStartedAt });
  let client: IdentityClient | undefined;
  let listening = false;
  // Reads overlap when the client reports changes quickly; only the latest
  // read may set the state, so an older token never replaces a newer one.
  let reads = 0;

  async function read(from: IdentityClient) {
    const id = ++reads;
    const { user, session } = from;
    let next: AuthState;
    if (user && session) {
      const token = await session.getToken();
      next = { isLoaded: true, isSignedIn: true, user: toAuthUser(user), token: token ?? null, appStartedAt };
    } else {
      next = signedOut();
    }
    if (id === reads) store.set(next);
  }

  return {
    subscribe: store.subscribe,
    hasPermission: derived(store, (state) => (permission: string) => permitted(state, permission)),
    async initialize() {
      client = await loader();
      await read(client);
      if (!listening) {
        listening = true;
        const from = client;
        from.addListener(() => {
          read(from).catch((e) => console.error('Failed to read the identity client:', e));
        });
      }
    },
    async signIn() {
      if (client) await client.openSignIn();
    },
    async signOut() {
      if (!client) return;
      await client.signOut();
      reads++;
      store.set(signedOut());
    },
    async getToken() {
      const session = client?.session;
      if (!session) return null;
      return (await session.getToken()) ?? null;
    }
  };
}

export const auth = createAuthStore();
export const hasPermission = auth.hasPermission;
export const currentAuth = () => get(auth);
