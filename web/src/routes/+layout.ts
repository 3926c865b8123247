// Every page loads the bridge module, so each one exposes its own bridge
// to the end-to-end tests even before it calls the core.
import '$lib/platform';

// Every route is written out as its own document at build time; pages are
// built only inside the web view, and every path ends with a slash.
export const prerender = true;
export const ssr = false;
export const trailingSlash = 'always';
