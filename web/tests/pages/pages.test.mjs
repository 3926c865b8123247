import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { analyst, calls, open, plainUser, shot, start, stop, waitForCall } from './harness.mjs';

before(start);
after(stop);

const signedIn = { user: analyst };
const noErrors = (errors) => assert.deepEqual(errors, []);
const only = (errors, prefixes) =>
  assert.deepEqual(
    errors.filter((e) => !prefixes.some((p) => e.startsWith(p))),
    [],
    `unexpected console errors: ${errors.join('\n')}`
  );
const XSS = '<img src=x onerror="window.__xss=1">';

describe('every route renders with no console error', () => {
  for (const [path, label] of [
    ['/', 'main'],
    ['/analytics/', 'main'],
    ['/settings/', 'main'],
    ['/hud/', 'hud_1'],
    ['/betSize/', 'hud_1_bet_size'],
    ['/rng/', 'hud_1_rng'],
    ['/potOdds/', 'hud_1_pot_odds']
  ]) {
    it(path, async () => {
      const s = await open(path, { core: { label, series: 120 }, identity: signedIn });
      await s.page.waitForLoadState('networkidle');
      await s.page.waitForTimeout(300);
      assert.match(await s.page.url(), /\/$/);
      noErrors(s.errors);
      await s.close();
    });
  }

  it('a path without its slash gets one, and an unknown path shows 404', async () => {
    const s = await open('/settings', { identity: signedIn });
    await s.page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    assert.match(s.page.url(), /\/settings\/$/);
    await s.page.goto(s.page.url().replace('/settings/', '/nowhere/'));
    await s.page.getByText('Not Found').waitFor();
    await s.close();
  });
});

describe('sign-in gate', () => {
  it('asks a signed-out user to sign in, then starts both monitors with the token', async () => {
    const s = await open('/', { identity: { user: null, signInAs: analyst } });
    await s.page.getByText('Authentication Required').waitFor();
    assert.equal(await s.page.evaluate(() => window.__signInOpened), 1);
    await shot(s.page, 'gate-signed-out');
    assert.deepEqual(await calls(s.page, 'start_window_monitoring'), []);
    await s.page.getByRole('button', { name: 'Sign In' }).click();
    assert.equal(await s.page.evaluate(() => window.__signInOpened), 2);
    await s.page.evaluate(() => window.__identity.signIn());
    await s.page.getByRole('heading', { name: 'Vessa Marinet', exact: true }).waitFor();
    const [win] = await waitForCall(s.page, 'start_window_monitoring');
    const [hh] = await waitForCall(s.page, 'start_hand_history_monitoring');
    assert.deepEqual(win.args, { token: 'session-token-2' });
    assert.deepEqual(hh.args, { token: 'session-token-2' });
    assert.equal(await s.page.getByTestId('display-name').textContent(), 'Ann Lee');
    noErrors(s.errors);
    await s.close();
  });

  it('starts only table monitoring for a user without the analytics permission, whose Analytics entry is disabled', async () => {
    const s = await open('/', { identity: { user: plainUser } });
    await waitForCall(s.page, 'start_window_monitoring');
    await s.page.waitForTimeout(200);
    assert.deepEqual(await calls(s.page, 'start_hand_history_monitoring'), []);
    const entry = s.page.locator('[aria-disabled="true"]', { hasText: 'Analytics' });
    assert.equal(await entry.getAttribute('title'), "You don't have permission to view analytics");
    assert.equal(await s.page.getByTestId('display-name').textContent(), 'bo@example.com');
    noErrors(s.errors);
    await s.close();
  });

  it('shows the failure with "Try again", never the sign-in card, and loads on retry', async () => {
    const s = await open('/', { identity: { user: analyst, failLoad: 'Failed to fetch', failLoadTimes: 1 } });
    await s.page.getByText('Something went wrong').waitFor();
    assert.equal(await s.page.getByTestId('gate-error').textContent(), 'Failed to fetch');
    assert.equal(await s.page.getByText('Authentication Required').count(), 0);
    await shot(s.page, 'gate-error');
    await s.page.getByRole('button', { name: 'Try again' }).click();
    await s.page.getByRole('heading', { name: 'Vessa Marinet', exact: true }).waitFor();
    await waitForCall(s.page, 'start_window_monitoring');
    only(s.errors, ['Failed to initialize:']);
    await s.close();
  });

  it('with the real identity client and no network: it loads on this engine, asks over the shell, and the page is never blank', async () => {
    const s = await open('/', { identity: { real: true } });
    // Offline the client retries for about 20 s, then settles (the page's own
    // limit is 20 s too): either the sign-in card or the error card stands.
    await s.page
      .getByText('Authentication Required')
      .or(s.page.getByText('Something went wrong'))
      .waitFor({ timeout: 45000 });
    const fetches = await calls(s.page, 'plugin:http|fetch');
    assert.ok(fetches.length > 0);
    assert.match(fetches[0].args.url, /^https:\/\/clerk\.vessa\.test\/v1\/.*_is_native=1/);
    await shot(s.page, 'gate-real-client-offline');
    only(s.errors, ['Failed to initialize:']);
    console.log('identity client errors:', JSON.stringify(s.errors));
    await s.close();
  });

  it('signing out shows the sign-in card', async () => {
    const s = await open('/', { identity: signedIn });
    await s.page.getByRole('button', { name: 'Sign out' }).click();
    await s.page.getByText('Authentication Required').waitFor();
    noErrors(s.errors);
    await s.close();
  });
});

describe('Home', () => {
  it('says it is loading, then lists the tables by label and follows the core within 2 s', async () => {
    const s = await open('/', {
      core: { tables: [], tablesDelay: 800 },
      identity: signedIn,
      storage: { gettingStartedDismissed: 'false' }
    });
    const card = s.page.getByTestId('active-tables');
    await card.getByText('Loading...').waitFor();
    await card.getByText('No tables being monitored').waitFor();
    assert.equal(await card.getByText('Loading...').count(), 0);
    await shot(s.page, 'home-empty');
    await s.page.evaluate(() => {
      window.__coreConfig.tablesDelay = 0;
      window.__coreConfig.tables = [{ label: 'hud_21', title: 'Table Mira 9-max' }];
    });
    const began = Date.now();
    await card.getByText('Table Mira 9-max').waitFor({ timeout: 4000 });
    // At most one poll period plus one reply (the fake's was 800 ms).
    assert.ok(Date.now() - began <= 2000 + 800, `listed after ${Date.now() - began} ms`);
    assert.equal(await card.getByText('No tables being monitored').count(), 0);
    noErrors(s.errors);
    await s.close();

    const t = await open('/', {
      core: {
        tables: [
          { label: 'hud_11', title: 'Table Ankaa 6-max - $0.05/$0.10 - No Limit Hold\'em' },
          { label: 'hud_12', title: 'Table Ankaa 6-max - $0.05/$0.10 - No Limit Hold\'em' },
          { label: 'hud_13', title: XSS + ' a very long table title that must be cut with an ellipsis because it does not fit on one line of the card at all' }
        ]
      },
      identity: signedIn
    });
    await t.page.getByText('Table Ankaa 6-max', { exact: false }).first().waitFor();
    assert.equal(await t.page.locator('[data-testid=active-tables] li').count(), 3);
    assert.equal(await t.page.evaluate(() => window.__xss), undefined);
    await shot(t.page, 'home-tables');
    noErrors(t.errors);
    await t.close();
  });

  it('a failed read ends "Loading..." with its text; one after a list keeps the list with it; the next list replaces both', async () => {
    const s = await open('/', { core: { tablesFailure: 'Window monitor not initialized' }, identity: signedIn });
    const card = s.page.getByTestId('active-tables');
    const error = card.getByTestId('tables-error');
    await card.getByText('No tables being monitored').waitFor();
    assert.equal(await error.textContent(), 'Window monitor not initialized');
    assert.equal(await card.getByText('Loading...').count(), 0);
    await shot(s.page, 'home-tables-failed');

    await s.page.evaluate(() => {
      window.__coreConfig.tablesFailure = null;
      window.__coreConfig.tables = [{ label: 'hud_31', title: 'Table Ankaa 6-max' }];
    });
    await card.getByText('Table Ankaa 6-max').waitFor({ timeout: 4000 });
    assert.equal(await error.count(), 0);

    await s.page.evaluate(() => (window.__coreConfig.tablesFailure = 'Failed to lock monitor: poisoned'));
    await error.getByText('Failed to lock monitor: poisoned').waitFor({ timeout: 4000 });
    assert.equal(await card.locator('li').count(), 1);
    assert.equal(await card.locator('li').textContent(), 'Table Ankaa 6-max');
    await shot(s.page, 'home-tables-list-error');

    await s.page.evaluate(() => {
      window.__coreConfig.tablesFailure = null;
      window.__coreConfig.tables = [{ label: 'hud_32', title: 'Table Bellatrix 6-max' }];
    });
    await card.getByText('Table Bellatrix 6-max').waitFor({ timeout: 4000 });
    assert.equal(await error.count(), 0);
    assert.equal(await card.locator('li').count(), 1);
    only(s.errors, ['Failed to fetch monitored windows:']);
    await s.close();
  });

  it('dismisses Getting Started for good', async () => {
    const s = await open('/', { identity: signedIn });
    await s.page.getByTestId('getting-started').waitFor();
    await s.page.getByRole('button', { name: 'Dismiss' }).click();
    assert.equal(await s.page.getByTestId('getting-started').count(), 0);
    await s.page.reload();
    await s.page.getByRole('heading', { name: 'Vessa Marinet', exact: true }).waitFor();
    assert.equal(await s.page.getByTestId('getting-started').count(), 0);
    assert.equal(await s.page.evaluate(() => localStorage.getItem('gettingStartedDismissed')), 'true');
    await s.close();
  });

  it('offers an update, asks before installing, shows the progress and restarts', async () => {
    const s = await open('/', {
      core: { update: { version: '0.2.0', currentVersion: '0.1.9', notes: 'Faster HUD.\n' + XSS, pubDate: null } },
      identity: signedIn
    });
    const banner = s.page.getByTestId('update-banner');
    await banner.waitFor();
    await shot(s.page, 'home-update-banner');
    await s.page.getByRole('button', { name: 'Later' }).click();
    assert.equal(await banner.count(), 0);
    await s.page.getByRole('link', { name: 'Settings' }).first().click();
    await s.page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    await s.page.getByRole('link', { name: 'Home' }).click();
    await banner.waitFor();
    await s.page.getByRole('button', { name: 'Update Now' }).click();
    await s.page.getByRole('alertdialog').waitFor();
    assert.match(await s.page.getByTestId('update-notes').textContent(), /<img src=x/);
    await shot(s.page, 'home-update-confirm');
    await s.page.getByRole('button', { name: 'Install and restart' }).click();
    await s.page.getByText(/Downloading update\.\.\. \d+%/).waitFor();
    await shot(s.page, 'home-update-downloading');
    await waitForCall(s.page, 'plugin:process|restart');
    const [install] = await calls(s.page, 'plugin:updater|download_and_install');
    assert.deepEqual(install.args, { version: '0.2.0' });
    const listens = (await calls(s.page, 'plugin:event|listen')).map((c) => c.args);
    assert.ok(listens.some((a) => a.event === 'updater-download' && a.target === 'window'));
    assert.equal(await s.page.evaluate(() => window.__xss), undefined);
    noErrors(s.errors);
    await s.close();
  });
  it('a check that finds no update clears the one found earlier; a failed check keeps it', async () => {
    const s = await open('/', {
      core: { update: { version: '0.2.0', currentVersion: '0.1.9', notes: 'Faster HUD.', pubDate: null } },
      identity: signedIn
    });
    const banner = s.page.getByTestId('update-banner');
    const checks = () => calls(s.page, 'plugin:updater|check').then((c) => c.length);
    await banner.waitFor();
    const toSettings = async () => {
      await s.page.getByRole('link', { name: 'Settings' }).first().click();
      await s.page.getByRole('heading', { name: 'Settings', exact: true }).waitFor();
    };
    const toHome = async (checked) => {
      await s.page.getByRole('link', { name: 'Home' }).click();
      await waitForCall(s.page, 'plugin:updater|check', checked);
      await s.page.waitForTimeout(200);
    };

    await s.page.evaluate(() => (window.__coreConfig.updateFailure = 'Failed to fetch the update manifest: Timeout was reached'));
    await toSettings();
    await s.page.getByRole('button', { name: 'Check for Updates' }).click();
    await s.page.getByTestId('update-error').waitFor();
    await toHome((await checks()) + 1);
    assert.equal(await banner.count(), 1, 'a failed check keeps the update');

    await s.page.evaluate(() => {
      window.__coreConfig.updateFailure = null;
      window.__coreConfig.update = null;
    });
    await toSettings();
    await s.page.getByRole('button', { name: 'Check for Updates' }).click();
    await s.page.getByText("You're on the latest version!").waitFor();
    await s.page.waitForTimeout(300);
    assert.equal(await s.page.getByRole('alertdialog').count(), 0);
    assert.equal(await s.page.getByText('Install the update?').count(), 0);
    await s.page.getByTestId('updates-card').scrollIntoViewIfNeeded();
    await shot(s.page, 'settings-updates-cleared');
    await toHome((await checks()) + 1);
    assert.equal(await banner.count(), 0);
    assert.deepEqual(await calls(s.page, 'plugin:updater|download_and_install'), []);
    noErrors(s.errors);
    await s.close();
  });
});

describe('Analytics', () => {
  it('charts all time in dollars, switches unit and period, and reads the metrics', async () => {
    const s = await open('/analytics/', { core: { series: 250 }, identity: signedIn });
    await s.page.getByRole('heading', { name: 'Analytics Dashboard' }).waitFor();
    await s.page.locator('.apexcharts-svg').waitFor();
    assert.equal(await s.page.title(), 'Analytics - Vessa Marinet');
    assert.equal(await s.page.getByTestId('total-hands').textContent(), '250');
    const [first] = await calls(s.page, 'get_summary_dollars');
    assert.deepEqual(Object.keys(first.args), ['token']);
    await shot(s.page, 'analytics-dollars');

    await s.page.getByTestId('unit-trigger').click();
    await s.page.getByRole('option', { name: 'Big blinds' }).click();
    await waitForCall(s.page, 'get_summary_big_blinds');
    await s.page.getByText('Big blinds won over hands').waitFor();

    await s.page.getByTestId('period-trigger').click();
    await s.page.getByRole('button', { name: 'Last week' }).click();
    const [period] = await waitForCall(s.page, 'get_summary_big_blinds_for_period');
    const start = new Date(period.args.start_date);
    const end = new Date(period.args.end_date);
    assert.equal((end - start) / 86400000, 7);
    assert.match(await s.page.getByTestId('period-trigger').textContent(), /[A-Z][a-z]{2} \d+, \d{4} - /);
    await shot(s.page, 'analytics-period');
    await s.page.keyboard.press('Escape');
    // The popover closes with a short animation.
    await s.page.getByRole('button', { name: 'Last week' }).waitFor({ state: 'detached' });

    await s.page.getByTestId('period-trigger').click();
    await s.page.getByRole('button', { name: 'Clear' }).click();
    await waitForCall(s.page, 'get_summary_big_blinds', 2);
    assert.match(await s.page.getByTestId('period-trigger').textContent(), /Pick a date/);
    noErrors(s.errors);
    await s.close();
  });

  it('says so when there are no cash games, with a link to Settings', async () => {
    const s = await open('/analytics/', { core: { series: 0 }, identity: signedIn });
    await s.page.getByTestId('analytics-empty').waitFor();
    assert.equal(await s.page.getByTestId('total-hands').textContent(), '');
    assert.equal(await s.page.getByTestId('winning-per-100').textContent(), '0');
    await shot(s.page, 'analytics-empty');
    noErrors(s.errors);
    await s.close();
  });

  it('shows a refused fetch where the user looks', async () => {
    const s = await open('/analytics/', { core: { summaryFailure: 'Auth failed: token expired ' + XSS }, identity: signedIn });
    await s.page.getByTestId('analytics-error').waitFor();
    assert.match(await s.page.getByTestId('analytics-error').textContent(), /Auth failed: token expired <img/);
    assert.equal(await s.page.evaluate(() => window.__xss), undefined);
    await shot(s.page, 'analytics-error');
    only(s.errors, ['Failed to fetch analytics data:']);
    await s.close();
  });

  it('denies a user without the permission and sends nothing', async () => {
    const s = await open('/analytics/', { identity: { user: plainUser } });
    await s.page.getByTestId('access-denied').waitFor();
    await s.page.getByText("You don't have permission to view analytics.").waitFor();
    await s.page.waitForTimeout(200);
    assert.equal((await calls(s.page)).filter((c) => c.name.startsWith('get_summary')).length, 0);
    await shot(s.page, 'analytics-denied');
    noErrors(s.errors);
    await s.close();
  });
  it('fetches the data when the permission becomes held during the visit', async () => {
    const s = await open('/analytics/', { identity: { user: plainUser } });
    await s.page.getByTestId('access-denied').waitFor();
    await s.page.waitForTimeout(200);
    assert.equal((await calls(s.page)).filter((c) => c.name.startsWith('get_summary')).length, 0);
    await s.page.evaluate((user) => window.__identity.signIn(user), analyst);
    const [fetched] = await waitForCall(s.page, 'get_summary_dollars');
    assert.deepEqual(fetched.args, { token: 'session-token-2' });
    await s.page.getByRole('heading', { name: 'Analytics Dashboard' }).waitFor();
    await s.page.locator('.apexcharts-svg').waitFor();
    noErrors(s.errors);
    await s.close();
  });
});

describe('Settings', () => {
  it('adds a folder, watches it at once and imports 40 files with the bar moving', async () => {
    const s = await open('/settings/', { core: { folderPick: '/home/ann/hands/' + XSS }, identity: signedIn });
    await s.page.getByText('No folders selected').waitFor();
    await shot(s.page, 'settings-empty');
    await s.page.getByRole('button', { name: 'Add Folder' }).click();
    await s.page.getByTestId('folder-list').waitFor();
    assert.match(await s.page.getByTestId('folder-list').textContent(), /<img src=x/);
    await waitForCall(s.page, 'plugin:store|set', 2);
    const set = (await calls(s.page, 'plugin:store|set')).at(-1);
    assert.deepEqual(set.args, { path: 'localStorage.json', key: 'handHistoryFolderPaths', value: ['/home/ann/hands/' + XSS] });
    await waitForCall(s.page, 'start_hand_history_monitoring', 2);
    const order = (await calls(s.page)).map((c) => c.name);
    assert.ok(order.lastIndexOf('plugin:store|save') < order.lastIndexOf('start_hand_history_monitoring'));

    await s.page.getByRole('button', { name: 'Import History' }).click();
    await s.page.getByText('Loading hand history data...').waitFor();
    await s.page.getByTestId('import-count').waitFor();
    await shot(s.page, 'settings-importing');
    await s.page.getByTestId('import-done').waitFor();
    assert.equal(await s.page.getByTestId('import-done').textContent(), 'Imported 40 files successfully');
    await shot(s.page, 'settings-imported');
    assert.equal(await s.page.evaluate(() => window.__xss), undefined);

    await s.page.getByRole('button', { name: 'Clear All' }).click();
    await s.page.getByRole('alertdialog').waitFor();
    await s.page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await s.page.getByTestId('folder-list').count(), 1);
    await s.page.getByRole('button', { name: 'Clear All' }).click();
    await s.page.getByRole('alertdialog').getByRole('button', { name: 'Clear All' }).click();
    await s.page.getByText('No folders selected').waitFor();
    assert.equal(await s.page.getByRole('button', { name: 'Import History' }).count(), 0);
    noErrors(s.errors);
    await s.close();
  });

  it('shows a refused import and leaves the importing state', async () => {
    const s = await open('/settings/', {
      core: { importFailure: 'Task failed: /home/ann/hands/x.txt: Permission denied' },
      identity: signedIn,
      storage: { handHistoryFolderPaths: JSON.stringify(['/home/ann/hands']) }
    });
    await s.page.getByRole('button', { name: 'Import History' }).click();
    await s.page.getByTestId('import-error').waitFor();
    assert.equal(await s.page.getByTestId('import-error').textContent(), 'Task failed: /home/ann/hands/x.txt: Permission denied');
    await s.page.getByRole('button', { name: 'Import History' }).waitFor();
    await shot(s.page, 'settings-import-failed');
    only(s.errors, ['Failed to import hand histories:']);
    await s.close();
  });

  it("lists the core's saved folders over a local list a crash left stale, and watches them", async () => {
    const s = await open('/settings/', {
      core: { coreStore: { handHistoryFolderPaths: ['/home/ann/hands'] } },
      identity: signedIn,
      storage: { handHistoryFolderPaths: '[]' }
    });
    await s.page.getByTestId('folder-list').waitFor();
    assert.equal((await s.page.getByTestId('folder-list').textContent()).trim(), '/home/ann/hands');
    assert.equal(await s.page.evaluate(() => localStorage.getItem('handHistoryFolderPaths')), '["/home/ann/hands"]');
    await waitForCall(s.page, 'start_hand_history_monitoring');
    const order = (await calls(s.page)).map((c) => c.name).filter((n) => n.startsWith('plugin:store') || n.startsWith('start_hand'));
    assert.deepEqual(order.slice(0, 4), ['plugin:store|get', 'plugin:store|set', 'plugin:store|save', 'start_hand_history_monitoring']);
    noErrors(s.errors);
    await s.close();
  });

  it('says so when the folder list cannot reach the core, whose monitor reads it', async () => {
    const failure = 'Failed to write localStorage.json: Read-only file system ' + XSS;
    const s = await open('/settings/', {
      core: { storeSaveFailure: failure },
      identity: signedIn,
      storage: { handHistoryFolderPaths: '["/home/ann/hands"]' }
    });
    const alert = s.page.getByTestId('folders-save-error');
    await alert.waitFor();
    assert.equal((await alert.textContent()).trim().replace(/\s+/g, ' '), 'Failed to save the folder list, so it is not monitored: ' + failure);
    assert.equal(await s.page.evaluate(() => window.__xss), undefined);
    only(s.errors, ['Failed to store the hand history folders:']);
    await s.close();
  });

  it('switches overlays in click order with the keyboard, and puts a switch back when the save fails', async () => {
    const s = await open('/settings/', { identity: signedIn });
    const rng = s.page.getByRole('switch', { name: 'Toggle RNG Overlay' });
    await s.page.waitForFunction(() => document.querySelector('[aria-label="Toggle RNG Overlay"]')?.disabled === false);
    await rng.focus();
    await s.page.keyboard.press('Space');
    await s.page.getByRole('switch', { name: 'Toggle Pot Odds Overlay' }).click();
    await waitForCall(s.page, 'set_overlay_settings_cmd', 2);
    const writes = (await calls(s.page, 'set_overlay_settings_cmd')).map((c) => c.args);
    assert.deepEqual(writes, [
      { betSizeEnabled: true, rngEnabled: false, potOddsEnabled: true },
      { betSizeEnabled: true, rngEnabled: false, potOddsEnabled: false }
    ]);
    await s.close();

    const f = await open('/settings/', { core: { failOverlaySave: 'Failed to save settings: disk full' }, identity: signedIn });
    const bet = f.page.getByRole('switch', { name: 'Toggle Bet Size Overlay' });
    await f.page.waitForFunction(() => document.querySelector('[aria-label="Toggle Bet Size Overlay"]')?.disabled === false);
    await bet.click();
    await f.page.getByTestId('switch-error').first().waitFor();
    assert.equal(await bet.getAttribute('aria-checked'), 'true');
    await f.page.getByTestId('bet-sizes-card').scrollIntoViewIfNeeded();
    await shot(f.page, 'settings-switch-failed');
    only(f.errors, ['Failed to save overlay settings:']);
    await f.close();
  });

  it('stays usable when the first read fails: a click reads again and writes', async () => {
    const s = await open('/settings/', {
      core: { overlayReadFailures: 1, overlay: { bet_size_enabled: false, rng_enabled: true, pot_odds_enabled: true } },
      identity: signedIn
    });
    const error = s.page.getByTestId('switch-error').first();
    await error.waitFor();
    assert.equal(await error.textContent(), 'Failed to load overlay settings: Failed to read settings: hud-config.json is busy');
    await s.page.waitForFunction(
      () => [...document.querySelectorAll('[role=switch]')].every((e) => e.disabled === false),
      null,
      { timeout: 3000 }
    );
    const bet = s.page.getByRole('switch', { name: 'Toggle Bet Size Overlay' });
    assert.equal(await bet.getAttribute('aria-checked'), 'true');
    await s.page.getByTestId('bet-sizes-card').scrollIntoViewIfNeeded();
    await shot(s.page, 'settings-switches-read-failed');

    await s.page.getByRole('switch', { name: 'Toggle RNG Overlay' }).click();
    const [write] = await waitForCall(s.page, 'set_overlay_settings_cmd');
    assert.deepEqual(write.args, { betSizeEnabled: false, rngEnabled: false, potOddsEnabled: true });
    const names = (await calls(s.page)).map((c) => c.name).filter((n) => n.includes('overlay_settings'));
    assert.deepEqual(names, ['get_overlay_settings_cmd', 'get_overlay_settings_cmd', 'set_overlay_settings_cmd']);
    // The read of the click shows every switch as the core holds it.
    await s.page.waitForFunction(() => document.querySelector('[aria-label="Toggle Bet Size Overlay"]')?.getAttribute('aria-checked') === 'false');
    assert.equal(await s.page.getByRole('switch', { name: 'Toggle RNG Overlay' }).getAttribute('aria-checked'), 'false');
    assert.equal(await s.page.getByTestId('switch-error').count(), 0);
    await shot(s.page, 'settings-switches-after-click');
    only(s.errors, ['Failed to load overlay settings:']);
    await s.close();
  });

  it('edits bet sizes (Enter commits, 62.5 % Pot refused) and relabels an open bet-size window', async () => {
    const s = await open('/settings/', { core: { labelByPath: { '/betSize/': 'hud_123_bet_size' } }, identity: signedIn });
    const overlay = await s.newPage('/betSize/');
    await overlay.getByRole('button', { name: '10 BB' }).waitFor();
    await s.page.bringToFront();
    const field = s.page.locator('#bet-size-6');
    await field.fill('2.5');
    await field.press('Enter');
    assert.equal(await s.page.getByTestId('bet-tile-6').textContent(), '2.5 BB');
    await overlay.getByRole('button', { name: '2.5 BB' }).waitFor();
    const first = s.page.locator('#bet-size-1');
    await first.fill('62.5');
    await first.press('Tab');
    await s.page.getByText('% Pot takes a whole number').waitFor();
    assert.equal(await s.page.getByTestId('bet-tile-1').textContent(), '50%');
    await first.fill('0');
    await first.press('Enter');
    await s.page.getByText('Enter a number greater than 0').waitFor();
    await s.page.getByTestId('bet-sizes-card').scrollIntoViewIfNeeded();
    await shot(s.page, 'settings-bet-sizes');
    noErrors(s.errors);
    await s.close();
  });

  it('adds and removes colour bands and moves a thumb with the arrow keys', async () => {
    const s = await open('/settings/', { identity: signedIn });
    await s.page.getByRole('button', { name: 'Add range' }).click();
    let stored = JSON.parse(await s.page.evaluate(() => localStorage.getItem('rngColors')));
    assert.deepEqual(stored.map((b) => [b.lower, b.upper]), [[0, 25], [26, 75], [76, 88], [89, 100]]);
    assert.equal(stored[3].color, '#808080');
    await s.page.getByRole('button', { name: 'Remove range 0 - 25' }).click();
    stored = JSON.parse(await s.page.evaluate(() => localStorage.getItem('rngColors')));
    assert.deepEqual(stored.map((b) => [b.lower, b.upper]), [[0, 75], [76, 88], [89, 100]]);
    const thumb = s.page.getByRole('slider').first();
    await thumb.focus();
    await s.page.keyboard.press('ArrowRight');
    stored = JSON.parse(await s.page.evaluate(() => localStorage.getItem('rngColors')));
    assert.deepEqual(stored.map((b) => [b.lower, b.upper]), [[0, 76], [77, 88], [89, 100]]);
    await s.page.getByTestId('rng-card').scrollIntoViewIfNeeded();
    await shot(s.page, 'settings-bands');
    noErrors(s.errors);
    await s.close();
  });

  it('shows a refused position-mode switch, the latest version, and a refused package', async () => {
    const s = await open('/settings/', { core: { positionFailure: 'Monitor not initialized' }, identity: signedIn });
    await s.page.getByRole('button', { name: 'Enable position mode' }).click();
    await s.page.getByTestId('position-error').waitFor();
    await s.page.getByRole('button', { name: 'Check for Updates' }).click();
    await s.page.getByText("You're on the latest version!").waitFor();
    await s.page.getByTestId('updates-card').scrollIntoViewIfNeeded();
    await shot(s.page, 'settings-updates-latest');
    only(s.errors, ['Failed to toggle position mode:']);
    await s.close();

    const f = await open('/settings/', {
      core: { updateFailure: "The update package's signature names version 0.1.8, not 0.2.0" },
      identity: signedIn
    });
    await f.page.getByRole('button', { name: 'Check for Updates' }).click();
    await f.page.getByTestId('update-error').waitFor();
    assert.equal(await f.page.getByTestId('update-error').textContent(), "The update package's signature names version 0.1.8, not 0.2.0");
    await f.page.getByTestId('updates-card').scrollIntoViewIfNeeded();
    await shot(f.page, 'settings-updates-error');
    await f.close();
  });

  it('hides the Hand History card from a user without the permission', async () => {
    const s = await open('/settings/', { identity: { user: plainUser } });
    await s.page.getByRole('heading', { name: 'HUD Settings' }).waitFor();
    assert.equal(await s.page.getByTestId('hand-history-card').count(), 0);
    await s.close();
  });
});

describe('overlays', () => {
  it('random number: rolls on a click and on the core signal, in the band colour', async () => {
    const s = await open('/rng/', { core: { label: 'hud_123_rng' } });
    const value = s.page.getByTestId('rng-value');
    await value.waitFor();
    assert.equal(await value.textContent(), '0');
    assert.equal(await value.evaluate((e) => getComputedStyle(e).color), 'rgb(74, 222, 128)');
    await value.click();
    // The roll turns the number once in 0.4 s, slow at both ends.
    const turn = await value.evaluate((e) =>
      e.getAnimations().map((a) => ({
        ms: a.effect.getTiming().duration,
        angles: a.effect.getKeyframes().map((k) => k.transform)
      }))
    );
    assert.equal(turn.length, 1);
    assert.equal(turn[0].ms, 400);
    const degrees = turn[0].angles.map((t) => Number(/rotate\(([-\d.]+)deg\)/.exec(t)?.[1]));
    assert.equal(degrees[0], 0);
    assert.equal(degrees.at(-1), 360);
    const steps = degrees.slice(1).map((d, i) => d - degrees[i]);
    assert.ok(steps.every((d) => d > 0));
    assert.ok(steps[0] < steps[Math.floor(steps.length / 2)] && steps.at(-1) < steps[Math.floor(steps.length / 2)]);
    await s.page.waitForTimeout(150);
    const rolled = Number(await value.textContent());
    assert.ok(rolled >= 1 && rolled <= 100);
    const listens = (await calls(s.page, 'plugin:event|listen')).map((c) => c.args.event);
    assert.ok(listens.includes('hud_123_rng_generate_random_number'));
    assert.equal(await s.page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgba(0, 0, 0, 0)');
    await shot(s.page, 'overlay-rng');
    noErrors(s.errors);
    await s.close();
  });

  it('pot odds: follows the core and switches to the ratio on a click or Enter', async () => {
    const s = await open('/potOdds/', { core: { label: 'hud_123_pot_odds' } });
    const text = s.page.getByTestId('pot-odds-value');
    await text.waitFor();
    assert.equal(await text.textContent(), '-');
    await s.page.waitForFunction(() => window.__coreCalls.some((c) => c.args.event === 'hud_123_pot_odds_update'));
    await s.page.evaluate(() => window.__emit('hud_123_pot_odds_update', { potOdds: 25 }));
    await s.page.getByText('25%').waitFor();
    await text.click();
    await s.page.getByText('3.0:1').waitFor();
    await s.page.getByRole('button', { name: 'Pot odds' }).press('Enter');
    await s.page.getByText('25%').waitFor();
    await shot(s.page, 'overlay-pot-odds');
    noErrors(s.errors);
    await s.close();
  });

  it('bet sizes: a click enters the bet with the table label', async () => {
    const s = await open('/betSize/', { core: { label: 'hud_123_bet_size' } });
    await s.page.getByRole('button', { name: '75 %' }).click();
    await s.page.getByRole('button', { name: '10 BB' }).click();
    const [pct] = await waitForCall(s.page, 'input_bet_percentage_pot');
    const [bb] = await waitForCall(s.page, 'input_bet_big_blinds');
    assert.deepEqual(pct.args, { label: 'hud_123', percentage: 75 });
    assert.deepEqual(bb.args, { label: 'hud_123', amount: '10' });
    await shot(s.page, 'overlay-bet-size');
    noErrors(s.errors);
    await s.close();
  });

  it('HUD: retries the seat count, places the boxes, edits in position mode and shows seat statistics', async () => {
    const s = await open('/hud/', { core: { label: 'hud_7', seatRefusals: 3 } });
    await waitForCall(s.page, 'get_hud_position', 7);
    await s.page.evaluate(() => window.__emit('hud_7_2_stats', { vpip: 23.5, pfr: 18, threeBet: null }));
    await s.page.getByTestId('seat-stats-2').waitFor();
    assert.match(await s.page.getByTestId('seat-stats-2').textContent(), /VPIP\s*23\.5\s*PFR\s*18\s*3-bet\s*-/);
    assert.equal(await s.page.getByText('Update mode').count(), 0);
    await shot(s.page, 'hud-normal');
    await s.page.evaluate(() => window.__emit('hud_7_click_through_mode', true));
    await s.page.getByText('Update mode').waitFor();
    const pot = s.page.getByRole('button', { name: 'Pot area' });
    const box = await pot.boundingBox();
    assert.deepEqual([box.x, box.y, box.width, box.height], [300, 200, 80, 60]);
    await shot(s.page, 'hud-position-mode');
    await s.page.mouse.move(box.x + 40, box.y + 30);
    await s.page.mouse.down();
    await s.page.mouse.move(box.x + 60, box.y + 40, { steps: 4 });
    await s.page.mouse.up();
    const [save] = await waitForCall(s.page, 'update_pot_position');
    assert.deepEqual(save.args, { label: 'hud_7', x: 320, y: 210, elementWidth: 80, elementHeight: 60 });
    const input = await s.page.getByRole('button', { name: 'Bet input' }).boundingBox();
    assert.deepEqual([input.x, input.y], [325, 475]);
    const seatsAsked = (await calls(s.page, 'get_number_of_seats_for_table')).length;
    assert.equal(seatsAsked, 4);
    only(s.errors, ['Failed to get the number of seats:']);
    await s.close();
  });

  it('HUD: position mode on before the core places the boxes: each takes its first place, then keeps it', async () => {
    // Refused seat counts hold the page's first places back, as a table
    // still being set up does; the user turns position mode on meanwhile.
    const s = await open('/hud/', { core: { label: 'hud_8', seatRefusals: 2 } });
    await s.page.waitForFunction(() =>
      window.__coreCalls.some((c) => c.name === 'plugin:event|listen' && c.args.event === 'hud_8_click_through_mode')
    );
    await s.page.evaluate(() => window.__emit('hud_8_click_through_mode', true));
    await s.page.getByText('Update mode').waitFor();
    assert.deepEqual(await calls(s.page, 'get_hud_position'), []);
    await waitForCall(s.page, 'get_hud_position', 7);
    const places = () =>
      s.page.evaluate(() =>
        [
          '[aria-label="Pot area"]',
          '[aria-label="Bet sizes"]',
          '[aria-label="Bet input"]',
          '[aria-label="Random number"]',
          '[aria-label="Pot odds"]',
          '[aria-label="Seat 2 bet area"]',
          '[data-testid="seat-stats-2"]'
        ].map((q) => {
          const r = document.querySelector(q)?.getBoundingClientRect();
          return r ? [r.x, r.y] : null;
        })
      );
    const first = [[300, 200], [520, 420], [325, 475], [700, 80], [760, 80], [380, 320], [380, 380]];
    let got;
    for (let i = 0; i < 50 && JSON.stringify((got = await places())) !== JSON.stringify(first); i++)
      await s.page.waitForTimeout(20);
    assert.deepEqual(got, first);
    // Placed, the boxes stay where the user arranges them.
    await s.page.evaluate(() => {
      window.__emit('hud_8_pot_positions', { positionX: 10, positionY: 10, elementWidth: 80, elementHeight: 60 });
      window.__emit('hud_8_bet_size_positions', { positionX: 10, positionY: 10 });
      window.__emit('hud_8_rng_positions', { positionX: 10, positionY: 10 });
      window.__emit('hud_8_2_positions', {
        playerBet: { positionX: 10, positionY: 10, elementWidth: 90, elementHeight: 30 },
        hud: { positionX: 10, positionY: 10 }
      });
    });
    await s.page.waitForTimeout(200);
    assert.deepEqual(await places(), first);
    only(s.errors, ['Failed to get the number of seats:']);
    await s.close();
  });
});
