import { DRAG_DROP_EVENT } from './types';
import type {
  CommandArgs,
  DialogOptions,
  DragDropEvent,
  InvokeOptions,
  OpenFileOptions,
  PageBridge,
  PhysicalPosition,
  PhysicalSize,
  Shell,
  Store,
  StoreAtStart,
} from './types';
import { isRecord } from '../wire/wire';

// Optional arguments are left out rather than sent as null, so native defaults apply.
function defined(args: Record<string, unknown>): CommandArgs {
  const out: CommandArgs = {};
  for (const [k, v] of Object.entries(args)) if (v !== undefined) out[k] = v;
  return out;
}

const DRAG_TYPES = new Set(['enter', 'over', 'drop', 'leave']);

/** A well-formed drag-drop payload, or null; paths that are not text are left out. */
export function readDragDropEvent(payload: unknown): DragDropEvent | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.type !== 'string' || !DRAG_TYPES.has(p.type)) return null;
  if (p.type === 'leave') return { type: 'leave' };
  const pos = p.position as Record<string, unknown> | null | undefined;
  const position = {
    x: typeof pos?.x === 'number' ? pos.x : 0,
    y: typeof pos?.y === 'number' ? pos.y : 0,
  };
  if (p.type === 'over') return { type: 'over', position };
  const paths = Array.isArray(p.paths) ? p.paths.filter((x): x is string => typeof x === 'string') : [];
  return { type: p.type as 'enter' | 'drop', paths, position };
}

/** Store `path` of a page's start record, or null when absent or not of the handed-over form. */
export function readStoreAtStart(record: unknown, path: string): StoreAtStart | null {
  if (!isRecord(record) || !Object.hasOwn(record, path)) return null;
  const store = record[path];
  if (!isRecord(store)) return null;
  const out: StoreAtStart = {};
  if (isRecord(store.entries)) out.entries = store.entries;
  if (Array.isArray(store.present)) out.present = store.present.filter((k): k is string => typeof k === 'string');
  return out.entries || out.present ? out : null;
}

/** Builds the whole shell API over one window's page interface. */
export function createShell(bridge: PageBridge): Shell {
  const invoke = <T>(cmd: string, args?: CommandArgs, options?: InvokeOptions) =>
    bridge.invoke<T>(cmd, args, options);

  // Native code defaults to the calling window, but naming it keeps every call explicit and
  // lets a caller act on another window by label with the same code.
  const target = (label?: string) => defined({ label: label ?? (bridge.label || undefined) });
  const windowOp = (command: string) => async (label?: string) => {
    await invoke<null>(`plugin:window|${command}`, target(label));
  };

  async function loadStore(path: string): Promise<Store> {
    await invoke<null>('plugin:store|load', { path });
    const call = <T>(command: string, extra?: CommandArgs) =>
      invoke<T>(`plugin:store|${command}`, { path, ...extra });
    return {
      path,
      get: async <T>(key: string) => (await call<T | null>('get', { key })) ?? null,
      set: async (key, value, options) => {
        const v = value === undefined ? null : value;
        // Only a protected write names the flag, so plain writes stay as they always were.
        await call<null>('set', options?.protect ? { key, value: v, protect: true } : { key, value: v });
      },
      delete: (key) => call<boolean>('delete', { key }),
      has: (key) => call<boolean>('has', { key }),
      keys: () => call<string[]>('keys'),
      clear: async () => {
        await call<null>('clear');
      },
      save: async () => {
        await call<null>('save');
      },
      reload: async () => {
        await call<null>('reload');
      },
    };
  }

  function openFile(options?: OpenFileOptions & { multiple?: false }): Promise<string | null>;
  function openFile(options: OpenFileOptions & { multiple: true }): Promise<string[] | null>;
  function openFile(options?: OpenFileOptions): Promise<string | string[] | null>;
  function openFile(options: OpenFileOptions = {}): Promise<string | string[] | null> {
    return invoke<string | string[] | null>(
      'plugin:dialog|open',
      defined({
        title: options.title,
        filters: options.filters,
        multiple: options.multiple,
        directory: options.directory,
      }),
    );
  }

  const dialogArgs = (text: string, options: DialogOptions, buttons: 'Ok' | 'YesNo') =>
    defined({ message: text, title: options.title, kind: options.kind, buttons });

  return {
    invoke,
    listen: (event, handler) => bridge.listen(event, handler),
    emit: (event, payload) => bridge.emit(event, payload),
    emitTo: (label, event, payload) => bridge.emitTo(label, event, payload),
    onDragDropEvent: (handler) =>
      bridge.listen<unknown>(DRAG_DROP_EVENT, (payload) => {
        const event = readDragDropEvent(payload);
        if (event) handler(event);
      }),

    currentLabel: () => bridge.label,
    storeAtStart: (path) => readStoreAtStart(bridge.storesAtStart, path),
    getAllWindowLabels: () => invoke<string[]>('plugin:window|get_all_windows'),
    hide: windowOp('hide'),
    show: windowOp('show'),
    setFocus: windowOp('set_focus'),
    unminimize: windowOp('unminimize'),
    minimize: windowOp('minimize'),
    close: windowOp('close'),
    startDragging: windowOp('start_dragging'),
    setAlwaysOnTop: async (value: boolean, label?: string) => {
      await invoke<null>('plugin:window|set_always_on_top', { ...target(label), value });
    },
    isVisible: (label?: string) => invoke<boolean>('plugin:window|is_visible', target(label)),
    outerPosition: (label?: string) =>
      invoke<PhysicalPosition>('plugin:window|outer_position', target(label)),
    outerSize: (label?: string) => invoke<PhysicalSize>('plugin:window|outer_size', target(label)),
    scaleFactor: (label?: string) => invoke<number>('plugin:window|scale_factor', target(label)),

    loadStore,

    message: async (text, options = {}) => {
      await invoke<boolean>('plugin:dialog|message', dialogArgs(text, options, 'Ok'));
    },
    ask: async (text, options = {}) =>
      (await invoke<boolean>('plugin:dialog|message', dialogArgs(text, options, 'YesNo'))) === true,
    openFile,

    getAppVersion: () => invoke<string>('get_app_version'),
  };
}
