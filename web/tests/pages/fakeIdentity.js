// @ts-nocheck -- a plain script injected into the browser page, not a module of the pages.
// A stand-in identity client: window.__fakeIdentity (set before this script)
// says who is signed in, with which permissions, and whether loading fails.
(() => {
  const config = Object.assign(
    { user: null, signInAs: null, failLoad: null, failLoadTimes: 0, token: 'session-token-1' },
    window.__fakeIdentity || {}
  );
  let user = config.user;
  let token = config.token;
  let loads = 0;
  const listeners = new Set();
  const notify = () => listeners.forEach((l) => l());
  const client = {
    get user() {
      return user;
    },
    get session() {
      return user ? { getToken: async () => token } : null;
    },
    addListener(l) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    async openSignIn() {
      window.__signInOpened = (window.__signInOpened || 0) + 1;
    },
    async signOut() {
      user = null;
      notify();
    }
  };
  window.__identity = {
    signIn(next) {
      user = next || config.signInAs;
      token = 'session-token-2';
      notify();
    },
    notify
  };
  if (config.real) return;
  window.__vmIdentityClient = async () => {
    loads++;
    await new Promise((r) => setTimeout(r, 30));
    if (config.failLoad && loads <= (config.failLoadTimes || Infinity)) throw new Error(config.failLoad);
    return client;
  };
})();
