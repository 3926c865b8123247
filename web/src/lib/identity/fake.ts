import type { IdentityClient, IdentityUser } from './types';

// A stand-in client for tests: sign-in and sign-out change the user at once
// and tell the listeners, as the service's client does.
export interface FakeIdentity extends IdentityClient {
  setUser(user: IdentityUser | null, token?: string | null): void;
  notify(): void;
  signInCalls: number;
  failSignIn?: unknown;
}

export function createFakeIdentity(
  user: IdentityUser | null = null,
  token: string | null = 'token-1',
  signInAs?: IdentityUser
): FakeIdentity {
  let current = user;
  let currentToken = token;
  const listeners = new Set<() => void>();
  const fake: FakeIdentity = {
    signInCalls: 0,
    get user() {
      return current;
    },
    get session() {
      return current ? { getToken: async () => currentToken } : null;
    },
    addListener(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    async openSignIn() {
      fake.signInCalls++;
      if (fake.failSignIn !== undefined) throw fake.failSignIn;
      if (signInAs) fake.setUser(signInAs);
    },
    async signOut() {
      fake.setUser(null);
    },
    setUser(next, nextToken = currentToken) {
      current = next;
      currentToken = nextToken;
      fake.notify();
    },
    notify() {
      for (const l of [...listeners]) l();
    }
  };
  return fake;
}
