type Invoke = (name: string, args?: Record<string, unknown>) => Promise<unknown>;
type Listen = <T>(name: string, handler: (payload: T) => void) => Promise<() => void>;

export interface ImportState {
  importing: boolean;
  done: boolean;
  importedCount: number;
  processed: number;
  total: number;
  progress: number;
  error: string | null;
}

export const initialImportState = (): ImportState => ({
  importing: false,
  done: false,
  importedCount: 0,
  processed: 0,
  total: 0,
  progress: 0,
  error: null
});

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The Hand History card's import. Both listeners stand before the first
// `run_import` is sent and end with the card; the call is awaited, so a
// refused import ("Task failed: ...") ends the importing state and shows why.
// A completion event also ends an import that started before the card did.
export function createImportCard(invoke: Invoke, listen: Listen, onState: (s: ImportState) => void) {
  let state = initialImportState();
  const set = (patch: Partial<ImportState>) => {
    state = { ...state, ...patch };
    onState(state);
  };
  const stops: (() => void)[] = [];
  let closed = false;
  const ready = Promise.all([
    listen<{ processed_files?: number; total_files?: number }>('import-progress', (p) => {
      if (!state.importing) return;
      const processed = Number(p?.processed_files) || 0;
      const total = Number(p?.total_files) || 0;
      set({ processed, total, progress: total > 0 ? (processed / total) * 100 : 0 });
    }),
    listen<{ total_files?: number }>('import-completed', (p) => {
      set({ importing: false, done: true, error: null, importedCount: Number(p?.total_files) || 0 });
    })
  ])
    .then((s) => {
      if (closed) s.forEach((stop) => stop());
      else stops.push(...s);
    })
    .catch((e) => console.error('Failed to listen for import progress:', e));

  return {
    async start(paths: string[]) {
      if (state.importing || paths.length === 0) return;
      await ready;
      set({ ...initialImportState(), importing: true });
      try {
        await invoke('run_import', { paths: [...paths] });
        if (state.importing) set({ importing: false, done: true, importedCount: state.total });
      } catch (e) {
        console.error('Failed to import hand histories:', e);
        set({ importing: false, done: false, error: text(e) });
      }
    },
    close() {
      closed = true;
      stops.splice(0).forEach((stop) => stop());
    },
    ready
  };
}
