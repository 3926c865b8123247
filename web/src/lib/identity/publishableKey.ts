// A publishable key is a prefix and the Base64 of "<frontend host>$".
export function identityHost(publishableKey: string): string {
  const match = /^pk_(live|test)_([A-Za-z0-9+/=_-]+)$/.exec(publishableKey);
  if (!match) throw new Error('The identity service key is not valid');
  let decoded: string;
  try {
    decoded = atob(match[2].replace(/-/g, '+').replace(/_/g, '/'));
  } catch {
    throw new Error('The identity service key is not valid');
  }
  if (!decoded.endsWith('$')) throw new Error('The identity service key is not valid');
  const host = decoded.slice(0, -1);
  if (!/^[A-Za-z0-9.-]+(:\d+)?$/.test(host)) throw new Error('The identity service key is not valid');
  return host.toLowerCase();
}
