import adapter from '@sveltejs/adapter-static';
import { vitePreprocess } from '@sveltejs/vite-plugin-svelte';

// The native build runs several build folders side by side; each passes its
// own output folders so that no two builds share generated files.
const pages = process.env.VM_PAGES_OUT || 'build';
const kitOut = process.env.VM_KIT_OUT || '.svelte-kit';

/** @type {import('@sveltejs/kit').Config} */
const config = {
  preprocess: vitePreprocess(),
  kit: {
    adapter: adapter({ pages, assets: pages, fallback: undefined, precompress: false, strict: true }),
    outDir: kitOut,
    // Files are served from the root of the app origin: the base path is empty.
    paths: { relative: false },
    version: { pollInterval: 0 },
    // Every page document carries its policy as a <meta> tag, with the hash
    // of the framework's start script. No remote code: scripts come from the
    // app origin (and the shell's own qwebchannel.js); the identity client's
    // requests go through the shell, so the page itself connects nowhere else.
    csp: {
      mode: 'hash',
      directives: {
        'default-src': ['self'],
        'script-src': ['self', 'qrc:'],
        'style-src': ['self', 'unsafe-inline'],
        'img-src': ['self', 'data:', 'blob:', 'https://img.clerk.com'],
        'font-src': ['self', 'data:'],
        'connect-src': ['self'],
        'worker-src': ['self', 'blob:'],
        'frame-src': ['none'],
        'object-src': ['none'],
        'base-uri': ['self'],
        'form-action': ['self']
      }
    },
    prerender: { handleHttpError: 'fail', handleMissingId: 'fail' }
  }
};

export default config;
