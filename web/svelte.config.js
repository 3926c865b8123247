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
    prerender: { handleHttpError: 'fail', handleMissingId: 'fail' }
  }
};

export default config;
