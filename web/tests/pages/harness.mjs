import { readFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serve } from './server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const scripts = ['chromium102.js', 'fakeCore.js', 'fakeIdentity.js'].map((f) => readFileSync(join(here, f), 'utf8'));
export const shots = process.env.VM_PAGE_SHOTS || join(process.env.TMPDIR || '/tmp', 'vm-page-shots');
mkdirSync(shots, { recursive: true });

export const analyst = {
  id: 'user_1',
  firstName: 'Ann',
  lastName: 'Lee',
  primaryEmailAddress: { emailAddress: 'ann@example.com' },
  imageUrl: null,
  publicMetadata: { permissions: ['view:analytics'] }
};
export const plainUser = { id: 'user_2', primaryEmailAddress: { emailAddress: 'bo@example.com' }, publicMetadata: {} };

let browser;
let server;
let origin;

export async function start() {
  const root = process.env.VM_PAGES_BUILD || join(here, '..', '..', 'build');
  server = await serve(root);
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage']
  });
}

export async function stop() {
  await browser?.close();
  await new Promise((r) => server?.close(r));
}

// A fresh browser context (its own local storage) with the fake core and
// identity client; every console error and page error is kept.
export async function open(path, { core = {}, identity = {}, storage: extra = {} } = {}) {
  const storage = { sidebarOpen: 'true', ...extra };
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 } });
  const setup = `window.__fakeConfig = ${JSON.stringify(core)}; window.__fakeIdentity = ${JSON.stringify(identity)};
    const seed = ${JSON.stringify(storage)}; for (const k in seed) if (localStorage.getItem(k) === null) localStorage.setItem(k, seed[k]);`;
  await context.addInitScript({ content: setup });
  for (const content of scripts) await context.addInitScript({ content });
  const errors = [];
  const newPage = async (p) => {
    const page = await context.newPage();
    page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    await page.goto(origin + p);
    return page;
  };
  const page = await newPage(path);
  return { page, context, errors, newPage, close: () => context.close() };
}

export const calls = (page, name) =>
  page.evaluate((n) => window.__coreCalls.filter((c) => !n || c.name === n), name);

export async function waitForCall(page, name, count = 1) {
  await page.waitForFunction(
    ([n, k]) => window.__coreCalls.filter((c) => c.name === n).length >= k,
    [name, count],
    { timeout: 5000 }
  );
  return calls(page, name);
}

export async function shot(page, name) {
  await page.waitForTimeout(150);
  await page.screenshot({ path: join(shots, `${name}.png`) });
}
