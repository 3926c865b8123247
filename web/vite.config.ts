import { sveltekit } from '@sveltejs/kit/vite';
import { defineConfig } from 'vitest/config';
import { join } from 'node:path';

// The desktop shell embeds Chromium 102: every script and style sheet is
// lowered to what that engine runs without polyfills.
const target = 'chrome102';

// A build with its own generated folder (see svelte.config.js) reads the
// TypeScript settings generated there.
const kitOut = process.env.VM_KIT_OUT;

export default defineConfig({
  plugins: [sveltekit()],
  tsconfig: kitOut ? join(kitOut, 'tsconfig.json') : undefined,
  build: { target, cssTarget: target },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts']
  }
});
