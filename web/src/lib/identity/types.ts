// What the pages use of the identity service's browser client.
export interface IdentityUser {
  id: string;
  primaryEmailAddress?: { emailAddress?: string | null } | null;
  firstName?: string | null;
  lastName?: string | null;
  imageUrl?: string | null;
  publicMetadata?: Record<string, unknown> | null;
}

export interface IdentitySession {
  getToken(): Promise<string | null>;
}

export interface IdentityClient {
  readonly user: IdentityUser | null | undefined;
  readonly session: IdentitySession | null | undefined;
  // Called after every change of the client, session, user or organisation.
  addListener(listener: () => void): () => void;
  openSignIn(): void | Promise<void>;
  signOut(): Promise<void>;
}

export type IdentityLoader = () => Promise<IdentityClient>;
