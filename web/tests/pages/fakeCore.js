// @ts-nocheck -- a plain script injected into the browser page, not a module of the pages.
// Stands in for the shell's web channel: a `core` object with invoke,
// reply, event and windowLabel, answering with the core's own texts. The
// test sets window.__fakeConfig (before this script) to script the answers;
// every call lands in window.__coreCalls, tests fire events with
// window.__emit(name, payload) and change the answers during a visit through
// window.__coreConfig.
(() => {
  const config = Object.assign(
    {
      label: 'main',
      tables: [],
      tablesFailure: null,
      tablesDelay: 0,
      series: null,
      overlay: { bet_size_enabled: true, rng_enabled: true, pot_odds_enabled: true },
      overlayReadFailures: 0,
      failOverlaySave: null,
      importFiles: 40,
      importFailure: null,
      folderPick: '/home/ann/hands',
      update: null,
      updateFailure: null,
      seatRefusals: 0,
      positionFailure: null,
      summaryFailure: null,
      // The core's store file localStorage.json, by key.
      coreStore: {},
      // Why the core's store file cannot be written (null: it can).
      storeSaveFailure: null
    },
    window.__fakeConfig || {}
  );
  window.__coreConfig = config;
  const replyHandlers = [];
  const eventHandlers = [];
  const calls = (window.__coreCalls = []);
  let nextListener = 1;
  let seatAsks = 0;
  const emit = (name, payload) => setTimeout(() => eventHandlers.forEach((h) => h(JSON.stringify([[name, payload ?? null]]))), 0);
  window.__emit = emit;
  const series = (hands) => {
    const counts = Array.from({ length: hands }, (_, i) => i + 1);
    const walk = (step) => counts.map((n) => Math.round(Math.sin(n / 7) * 40 + n * step * 100) / 100);
    return [
      { name: 'Won', data: walk(1.5), hand_count: counts, group: 'one' },
      { name: 'Won without showdown', data: walk(-0.5), hand_count: counts, group: 'two' },
      { name: 'Won with showdown', data: walk(2), hand_count: counts, group: 'three' }
    ];
  };

  const commands = {
    'plugin:event|listen': () => nextListener++,
    'plugin:event|unlisten': () => null,
    'plugin:store|get': (args) => config.coreStore[args.key] ?? null,
    'plugin:store|set': (args) => {
      config.coreStore[args.key] = args.value;
      return null;
    },
    'plugin:store|save': () => {
      if (config.storeSaveFailure) throw config.storeSaveFailure;
      return null;
    },
    'plugin:dialog|open': () => config.folderPick,
    'plugin:macos-permissions|check_screen_recording_permission': () => true,
    'plugin:macos-permissions|check_accessibility_permission': () => true,
    'plugin:updater|check': () => {
      if (config.updateFailure) throw config.updateFailure;
      return config.update;
    },
    'plugin:updater|download_and_install': async () => {
      emit('updater-download', { event: 'Started', data: { contentLength: 1000 } });
      for (const chunk of [300, 300, 400]) {
        await new Promise((r) => setTimeout(r, 150));
        emit('updater-download', { event: 'Progress', data: { chunkLength: chunk } });
      }
      emit('updater-download', { event: 'Finished' });
      await new Promise((r) => setTimeout(r, 50));
      return null;
    },
    'plugin:process|restart': () => null,
    'plugin:clerk|initialize': () => ({ publishableKey: 'pk_test_' + btoa('clerk.vessa.test$') }),
    'plugin:clerk|get_client_authorization_header': () => null,
    'plugin:clerk|set_client_authorization_header': () => null,
    // No network here: the identity service cannot be reached.
    'plugin:http|fetch': () => {
      throw "error sending request: Couldn't resolve host name";
    },
    start_window_monitoring: () => null,
    start_hand_history_monitoring: () => null,
    get_monitored_windows: async () => {
      if (config.tablesDelay) await new Promise((r) => setTimeout(r, config.tablesDelay));
      if (config.tablesFailure) throw config.tablesFailure;
      return config.tables;
    },
    get_summary_dollars: () => summary(),
    get_summary_big_blinds: () => summary(),
    get_summary_dollars_for_period: () => summary(),
    get_summary_big_blinds_for_period: () => summary(),
    get_overlay_settings_cmd: () => {
      if (config.overlayReadFailures > 0) {
        config.overlayReadFailures--;
        throw 'Failed to read settings: hud-config.json is busy';
      }
      return config.overlay;
    },
    set_overlay_settings_cmd: (args) => {
      if (config.failOverlaySave) throw config.failOverlaySave;
      config.overlay = { bet_size_enabled: args.betSizeEnabled, rng_enabled: args.rngEnabled, pot_odds_enabled: args.potOddsEnabled };
      return null;
    },
    toggle_click_through_mode: () => {
      if (config.positionFailure) throw config.positionFailure;
      return null;
    },
    run_import: async () => {
      const total = config.importFiles;
      for (let i = 1; i <= total; i++) {
        await new Promise((r) => setTimeout(r, 10));
        if (config.importFailure && i === 3) throw config.importFailure;
        emit('import-progress', { processed_files: i, total_files: total });
      }
      emit('import-completed', { total_files: total });
      await new Promise((r) => setTimeout(r, 5));
      return null;
    },
    get_number_of_seats_for_table: (args) => {
      if (seatAsks++ < config.seatRefusals) throw `Table with label '${args.label}' not found`;
      return 6;
    },
    get_hud_position: (args) => {
      const l = args.label;
      emit(`${l}_pot_positions`, { positionX: 300, positionY: 200, elementWidth: 80, elementHeight: 60 });
      emit(`${l}_bet_size_positions`, { positionX: 520, positionY: 420 });
      emit(`${l}_bet_input_positions`, { positionX: 400, positionY: 500 });
      emit(`${l}_rng_positions`, { positionX: 700, positionY: 80 });
      emit(`${l}_pot_odds_positions`, { positionX: 760, positionY: 80 });
      for (let s = 0; s < 6; s++) {
        const x = 120 + s * 130;
        emit(`${l}_${s}_positions`, {
          playerBet: { positionX: x, positionY: 320, elementWidth: 90, elementHeight: 30 },
          hud: { positionX: x, positionY: 380 }
        });
      }
      return null;
    }
  };
  function summary() {
    if (config.summaryFailure) throw config.summaryFailure;
    return config.series === null ? series(0) : series(config.series);
  }
  for (const name of [
    'update_pot_position',
    'update_bet_size_position',
    'update_bet_input_position',
    'update_rng_position',
    'update_pot_odds_position',
    'update_player_bet_position',
    'input_bet_percentage_pot',
    'input_bet_big_blinds',
    'plugin:hud|set_drawn_rects'
  ]) {
    commands[name] = () => null;
  }

  const core = {
    windowLabel: (config.labelByPath || {})[location.pathname] || config.label,
    invoke(callId, name, argsJson) {
      const args = JSON.parse(argsJson);
      calls.push({ name, args });
      const handler = commands[name];
      setTimeout(async () => {
        let ok = true;
        let payload;
        try {
          if (!handler) throw `Command ${name} not found`;
          payload = await handler(args);
        } catch (e) {
          ok = false;
          payload = typeof e === 'string' ? e : String(e);
        }
        replyHandlers.forEach((h) => h(callId, ok, JSON.stringify(payload ?? null)));
      }, 0);
    },
    reply: { connect: (h) => replyHandlers.push(h) },
    events: { connect: (h) => eventHandlers.push(h) }
  };
  window.qt = { webChannelTransport: {} };
  window.QWebChannel = function (_transport, ready) {
    setTimeout(() => ready({ objects: { core } }), 0);
  };
})();
