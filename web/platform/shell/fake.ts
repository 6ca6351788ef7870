// In-memory stand-in for the desktop: several windows on one event bus, the shared store
// cache, window state, dialogs and scripted commands. Each window gets a page bridge that
// behaves like framework/js/core.js (listen/emit are commands too), so code under test goes
// through the same shell functions as in the product and only the native side is simulated.
import { errorText } from '../doctor-text/doctor-text';
import { createShell } from './api';
import { DRAG_DROP_EVENT } from './types';
import type {
  CommandArgs,
  DragDropEvent,
  EventHandler,
  InvokeOptions,
  PageBridge,
  PhysicalPosition,
  PhysicalSize,
  Shell,
  UnlistenFn,
} from './types';

/** Rows per batch when a table answer is read as it streams in. */
const STREAM_BATCH_ROWS = 2;

export interface FakeWindowState {
  visible: boolean;
  focused: boolean;
  minimized: boolean;
  alwaysOnTop: boolean;
  position: PhysicalPosition;
  size: PhysicalSize;
  scaleFactor: number;
  title: string;
  /** How often the window was asked to start a drag. */
  dragStarts: number;
  /**
   * The native file-drop interception (on for the tool windows): only then do simulated file
   * drags reach the window as `drag-drop` events.
   */
  dragDropEnabled: boolean;
}

export interface FakeWindow {
  readonly label: string;
  /** The page interface this window's code sees. */
  readonly bridge: PageBridge;
  /** The full shell API bound to this window. */
  readonly shell: Shell;
  /** Live state; tests may read it and set it up directly. */
  readonly state: FakeWindowState;
  readonly closed: boolean;
  /** Listeners registered in this window, for one event or in all. */
  listenerCount(event?: string): number;
  /**
   * Puts this window's record where the shell puts it at document start (`window.__VQ_WINDOW__`),
   * for a page's own script to read; the returned function takes it away.
   */
  handRecordToPage(): () => void;
}

export interface RecordedCall {
  label: string;
  cmd: string;
  args: CommandArgs;
}

export interface RecordedDelivery {
  from: string;
  to: string;
  event: string;
  payload: unknown;
}

export interface CommandContext {
  /** The calling window. */
  label: string;
  desktop: FakeDesktop;
}

/** Returns the command's result, or throws (a string or an Error) to make it fail. */
export type CommandHandler = (args: CommandArgs, context: CommandContext) => unknown;

export type DialogResult = boolean | string | string[] | null;
export type DialogAnswer = DialogResult | ((args: CommandArgs) => DialogResult);

export interface FakeDesktopOptions {
  /** Windows open from the start; the first one has the focus. */
  windows?: string[];
  version?: string;
}

export interface FakeDesktop {
  version: string;
  openWindow(label: string, state?: Partial<FakeWindowState>): FakeWindow;
  window(label: string): FakeWindow;
  /** Labels of the open windows, in opening order. */
  labels(): string[];

  /** Scripts a command (native or `plugin:`); overrides the built-in simulation. */
  handle(cmd: string, handler: CommandHandler): void;
  /** Refuses a `plugin:` command the way the permission table does. */
  deny(cmd: string): void;
  /**
   * Queues answers for the next dialogs (message, ask, open, and the save dialog of
   * `save_text_file`, answered with a path or null), first in first out.
   */
  answerDialogs(...answers: DialogAnswer[]): void;
  /** The text files that `save_text_file` wrote, by path. */
  savedTextFile(path: string): string | undefined;

  /**
   * The form a protected value takes in a store file, as `storeFile` shows it; for seeding
   * files that an earlier run wrote with `protect: true`.
   */
  sealed(path: string, key: string, value: unknown): Record<string, string>;
  /** Makes protected writes fail the way they do when the user's key cannot be used. */
  setProtectionAvailable(available: boolean): void;

  /** Puts a store file on the fake disk, as if an earlier run had saved it. */
  seedStoreFile(path: string, contents: Record<string, unknown>): void;
  /** The file on the fake disk as last saved, or undefined when never saved. */
  storeFile(path: string): Record<string, unknown> | undefined;

  /**
   * An event the native side sends to every window and keeps: each later listen of it, in any
   * window, gets it again shortly after the listen has answered (as the shell's retained events).
   */
  emitRetained(event: string, payload: unknown): void;

  /**
   * One native file-drag event for the window `label` only, as the shell sends it; nothing
   * when the window's interception is off. Returns whether it was sent.
   */
  dragDrop(label: string, event: DragDropEvent): boolean;
  /** A whole file drop on `label`: enter, over and drop with `paths`, as a file manager's. */
  dropFiles(label: string, paths: string[], position?: PhysicalPosition): boolean;

  /** Every command that reached the native side, in order, with its arguments as sent. */
  readonly calls: readonly RecordedCall[];
  callsTo(cmd: string): RecordedCall[];
  /** Every event delivery to a window. */
  readonly deliveries: readonly RecordedDelivery[];
  /** Errors thrown by listeners (native code logs and swallows them). */
  readonly listenerErrors: readonly unknown[];
}

const IDENTIFIER = 'jp.ordwell.velquist';

/**
 * What the shell hands each window's page of its stores at document start (shell/src/lib.cpp):
 * the main window gets its settings whole and, of the session store, whether a token is held.
 */
const STORES_AT_START: Record<string, { whole: string[]; present: Record<string, string[]> }> = {
  main: { whole: ['settings.json'], present: { 'auth.json': ['token'] } },
};

// Protected values look like the native ones ({"$vq_protected": text}) and are bound to
// their file and key, so a value copied elsewhere reads as null there, as in the product.
const SEALED = '$vq_protected';
const sealText = (path: string, key: string, value: unknown) =>
  `fake-sealed:${encodeURIComponent(`${path}|${key}|${JSON.stringify(value)}`)}`;

function reveal(path: string, key: string, stored: unknown): unknown {
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return stored;
  const entries = Object.entries(stored);
  if (entries.length !== 1 || entries[0]![0] !== SEALED) return stored;
  const text = entries[0]![1];
  const prefix = `fake-sealed:`;
  if (typeof text !== 'string' || !text.startsWith(prefix)) return null;
  let plain: string;
  try {
    plain = decodeURIComponent(text.slice(prefix.length));
  } catch {
    return null;
  }
  const bound = `${path}|${key}|`;
  if (!plain.startsWith(bound)) return null;
  try {
    return JSON.parse(plain.slice(bound.length)) as unknown;
  } catch {
    return null;
  }
}

// Everything crossing the bridge is JSON, so copies are made the same way: a test catches
// code that relies on sharing objects across windows or sends values JSON cannot carry.
// A streamed "bytes" answer ({bytes, ...value}) carries its bytes beside the JSON: copied as bytes.
function wire<T>(value: T): T {
  if (value === undefined) return null as T;
  if (value !== null && typeof value === 'object' && 'bytes' in value && value.bytes instanceof Uint8Array) {
    const { bytes, ...rest } = value;
    return { ...(JSON.parse(JSON.stringify(rest)) as object), bytes: bytes.slice() } as T;
  }
  return JSON.parse(JSON.stringify(value)) as T;
}

function text(args: CommandArgs, name: string): string {
  const v = args[name];
  if (typeof v !== 'string') throw `missing argument ${name}`;
  return v;
}

interface WindowRecord {
  label: string;
  state: FakeWindowState;
  closed: boolean;
  listeners: Map<string, Map<number, EventHandler<unknown>>>;
  api: FakeWindow;
}

export function createFakeDesktop(options: FakeDesktopOptions = {}): FakeDesktop {
  const windows = new Map<string, WindowRecord>();
  const handlers = new Map<string, CommandHandler>();
  const denied = new Set<string>();
  const dialogAnswers: DialogAnswer[] = [];
  const textFiles = new Map<string, string>();
  const cache = new Map<string, Map<string, unknown>>();
  const disk = new Map<string, string>();
  const calls: RecordedCall[] = [];
  const retained: { event: string; payload: unknown }[] = [];
  let protectionAvailable = true;
  const deliveries: RecordedDelivery[] = [];
  const listenerErrors: unknown[] = [];
  let nextListenerId = 1;

  const openRecord = (label: string): WindowRecord => {
    const w = windows.get(label);
    if (!w || w.closed) throw `window not found: ${label}`;
    return w;
  };

  function deliver(from: string, to: WindowRecord, event: string, payload: unknown) {
    const set = to.listeners.get(event);
    deliveries.push({ from, to: to.label, event, payload: wire(payload) });
    if (!set) return;
    for (const cb of Array.from(set.values())) {
      try {
        cb(wire(payload), event);
      } catch (e) {
        listenerErrors.push(e);
        console.error(e);
      }
    }
  }

  function storeOf(args: CommandArgs): Map<string, unknown> {
    const path = text(args, 'path');
    const file = cache.get(path);
    if (!file) throw `store not loaded: ${path}`;
    return file;
  }

  function loadFromDisk(path: string) {
    const saved = disk.get(path);
    cache.set(path, new Map(Object.entries(saved ? (JSON.parse(saved) as object) : {})));
  }

  function answerDialog(args: CommandArgs, fallback: DialogResult | undefined): DialogResult {
    const next = dialogAnswers.shift();
    if (next === undefined) {
      if (fallback !== undefined) return fallback;
      throw `fake desktop: no scripted answer for dialog ${JSON.stringify(args)}`;
    }
    return typeof next === 'function' ? next(args) : next;
  }

  function windowCommand(name: string, args: CommandArgs, caller: string): unknown {
    if (name === 'get_all_windows') return desktop.labels();
    const label = typeof args.label === 'string' ? args.label : caller;
    const w = openRecord(label);
    const s = w.state;
    switch (name) {
      case 'hide':
        s.visible = false;
        s.focused = false;
        return null;
      case 'show':
        s.visible = true;
        return null;
      case 'set_focus':
        for (const other of windows.values()) other.state.focused = false;
        s.focused = true;
        return null;
      case 'minimize':
        s.minimized = true;
        s.focused = false;
        return null;
      case 'unminimize':
        s.minimized = false;
        return null;
      case 'close':
        w.closed = true;
        w.listeners.clear();
        windows.delete(label);
        return null;
      case 'start_dragging':
        s.dragStarts++;
        return null;
      case 'set_always_on_top':
        if (typeof args.value !== 'boolean') throw 'missing argument value';
        s.alwaysOnTop = args.value;
        return null;
      case 'outer_position':
      case 'inner_position':
        return { ...s.position };
      case 'outer_size':
      case 'inner_size':
        return { ...s.size };
      case 'scale_factor':
        return s.scaleFactor;
      case 'is_visible':
        return s.visible;
      case 'is_always_on_top':
        return s.alwaysOnTop;
      case 'is_minimized':
        return s.minimized;
      case 'is_focused':
        return s.focused;
      case 'is_decorated':
        return false;
      case 'title':
        return s.title;
      default:
        return undefined;
    }
  }

  function storeCommand(name: string, args: CommandArgs): unknown {
    switch (name) {
      case 'load': {
        // Loading a file already in the cache keeps it: other windows may hold unsaved keys.
        const path = text(args, 'path');
        if (!cache.has(path)) loadFromDisk(path);
        return null;
      }
      case 'reload':
        loadFromDisk(text(args, 'path'));
        return null;
      case 'get': {
        const key = text(args, 'key');
        const v = storeOf(args).get(key);
        return v === undefined ? null : reveal(text(args, 'path'), key, v);
      }
      case 'has':
        return storeOf(args).has(text(args, 'key'));
      case 'set': {
        const file = storeOf(args);
        const key = text(args, 'key');
        let value = wire(args.value);
        if (args.protect === true && value !== null) {
          // Never falls back to the plain value, like the native store.
          if (!protectionAvailable) throw `値の保護に失敗しました: ${key}`;
          value = { [SEALED]: sealText(text(args, 'path'), key, value) };
        }
        file.set(key, value);
        return null;
      }
      case 'delete':
        return storeOf(args).delete(text(args, 'key'));
      case 'clear':
        storeOf(args).clear();
        return null;
      case 'save':
        disk.set(text(args, 'path'), JSON.stringify(Object.fromEntries(storeOf(args)), null, 2));
        return null;
      case 'keys':
        return [...storeOf(args).keys()];
      case 'values':
        return [...storeOf(args).values()];
      case 'entries':
        return [...storeOf(args).entries()];
      case 'length':
        return storeOf(args).size;
      default:
        return undefined;
    }
  }

  // The native side of one command; `undefined` means "no such command".
  async function builtIn(cmd: string, args: CommandArgs, caller: string): Promise<unknown> {
    if (cmd === 'get_app_version') return desktop.version;
    if (cmd === 'save_text_file') {
      // As the shell: the template editor only; a dialog for the path, then the write.
      if (caller !== 'template-editor') throw 'このウィンドウからはファイルを保存できません';
      const contents = text(args, 'contents');
      text(args, 'fileName');
      const path = answerDialog(args, undefined);
      if (typeof path !== 'string') return null;
      textFiles.set(path, contents);
      return path;
    }
    const m = /^plugin:([a-z_]+)\|([a-z_]+)$/.exec(cmd);
    if (!m) return undefined;
    const [, ns, name] = m as unknown as [string, string, string];
    switch (ns) {
      case 'app':
        return (
          { version: desktop.version, name: 'Velquist', identifier: IDENTIFIER, framework_version: '0.1.0' } as Record<
            string,
            string
          >
        )[name];
      case 'event':
        if (name === 'listen' || name === 'unlisten') {
          const event = text(args, 'event');
          if (name === 'listen') {
            for (const r of retained.filter((r) => r.event === event)) {
              // After the listen has answered and the page's listener is in place.
              setTimeout(() => {
                const w = windows.get(caller);
                if (w && !w.closed) deliver('native', w, event, r.payload);
              }, 0);
            }
          }
          return null;
        }
        if (name === 'emit' || name === 'emit_to') {
          const event = text(args, 'event');
          // Native code dispatches from its own loop, never inside the caller's stack.
          await Promise.resolve();
          if (name === 'emit') {
            for (const w of [...windows.values()]) deliver(caller, w, event, args.payload);
          } else {
            const target = windows.get(text(args, 'target'));
            if (target && !target.closed) deliver(caller, target, event, args.payload);
          }
          return null;
        }
        return undefined;
      case 'window':
        return windowCommand(name, args, caller);
      case 'store':
        return storeCommand(name, args);
      case 'dialog':
        if (name === 'message') {
          text(args, 'message');
          const okOnly = args.buttons === undefined || args.buttons === 'Ok';
          return answerDialog(args, okOnly ? true : undefined);
        }
        if (name === 'open') return answerDialog(args, undefined);
        return undefined;
      default:
        return undefined;
    }
  }

  async function nativeInvoke(caller: string, cmd: string, rawArgs: CommandArgs | undefined) {
    const args = wire(rawArgs === undefined ? {} : rawArgs);
    calls.push({ label: caller, cmd, args });
    await Promise.resolve();
    try {
      const w = windows.get(caller);
      if (!w || w.closed) throw `window not found: ${caller}`;
      if (cmd.startsWith('plugin:') && denied.has(cmd)) throw `Command ${cmd} not allowed by ACL`;
      const scripted = handlers.get(cmd);
      const result = scripted
        ? await scripted(wire(args), { label: caller, desktop })
        : await builtIn(cmd, args, caller);
      if (result === undefined && !scripted) {
        throw cmd.startsWith('plugin:') ? `Command ${cmd} is not implemented` : `unknown command: ${cmd}`;
      }
      return wire(result);
    } catch (e) {
      // The bridge carries errors as text only.
      throw errorText(e);
    }
  }

  // A table answer read as it streams in, as the page interface does it: the rows in small
  // batches, each in a turn of its own, and the answer without them.
  async function streamRows(result: unknown, onRows: NonNullable<InvokeOptions['onRows']>) {
    const table = result as { headers?: unknown; rows?: unknown } | null;
    if (!table || !Array.isArray(table.headers) || !Array.isArray(table.rows)) {
      throw `fake desktop: not a table answer: ${JSON.stringify(result)}`;
    }
    const { rows, ...rest } = table as { headers: string[]; rows: string[][] };
    for (let i = 0; i < rows.length; i += STREAM_BATCH_ROWS) {
      await new Promise<void>((resolve) => setTimeout(resolve, 0));
      onRows(rows.slice(i, i + STREAM_BATCH_ROWS), rest.headers);
    }
    return rest;
  }

  // Read from the store as the page first looks, which stands for its document start (the
  // tests open windows before seeding their files); fixed from then on, like the native record.
  function storesAtStart(label: string): Record<string, unknown> | undefined {
    const handedOver = STORES_AT_START[label];
    if (!handedOver) return undefined;
    const out: Record<string, unknown> = {};
    const read = (path: string) => {
      try {
        if (!cache.has(path)) loadFromDisk(path);
        return cache.get(path)!;
      } catch {
        return null; // an unreadable file is left out, as the shell does
      }
    };
    for (const path of handedOver.whole) {
      const file = read(path);
      if (file) out[path] = { entries: wire(Object.fromEntries(file)) };
    }
    for (const [path, keys] of Object.entries(handedOver.present)) {
      const file = read(path);
      if (!file) continue;
      const held = (key: string) => {
        const v = file.has(key) ? reveal(path, key, file.get(key)) : null;
        return v !== null && v !== undefined && v !== '';
      };
      out[path] = { present: keys.filter(held) };
    }
    return out;
  }

  function makeBridge(record: () => WindowRecord, label: string): PageBridge {
    const invoke = async <T>(cmd: string, args?: CommandArgs, options?: InvokeOptions): Promise<T> => {
      const result = await nativeInvoke(label, cmd, args);
      return (options?.onRows ? streamRows(result, options.onRows) : result) as T;
    };
    let atStart: { value: unknown } | null = null;
    return {
      label,
      get storesAtStart() {
        return (atStart ??= { value: storesAtStart(label) }).value;
      },
      invoke,
      async listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
        await invoke('plugin:event|listen', { event });
        const w = record();
        const id = nextListenerId++;
        let set = w.listeners.get(event);
        if (!set) w.listeners.set(event, (set = new Map()));
        set.set(id, handler as EventHandler<unknown>);
        return () => {
          const current = w.listeners.get(event);
          if (current && current.delete(id) && current.size === 0) {
            w.listeners.delete(event);
            invoke('plugin:event|unlisten', { event }).catch(() => {});
          }
        };
      },
      async emit(event: string, payload?: unknown) {
        await invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
      },
      async emitTo(target: string, event: string, payload?: unknown) {
        await invoke('plugin:event|emit_to', {
          target,
          event,
          payload: payload === undefined ? null : payload,
        });
      },
    };
  }

  const desktop: FakeDesktop = {
    version: options.version ?? '0.0.0-test',

    openWindow(label, state = {}) {
      const existing = windows.get(label);
      if (existing && !existing.closed) throw new Error(`fake desktop: window ${label} is already open`);
      const record: WindowRecord = {
        label,
        closed: false,
        listeners: new Map(),
        state: {
          visible: true,
          focused: false,
          minimized: false,
          alwaysOnTop: false,
          position: { x: 0, y: 0 },
          size: { width: 430, height: 640 },
          scaleFactor: 1,
          title: 'Velquist',
          dragStarts: 0,
          dragDropEnabled: true,
          ...state,
        },
        api: undefined as unknown as FakeWindow,
      };
      const bridge = makeBridge(() => record, label);
      record.api = {
        label,
        bridge,
        shell: createShell(bridge),
        state: record.state,
        get closed() {
          return record.closed;
        },
        listenerCount(event) {
          if (event !== undefined) return record.listeners.get(event)?.size ?? 0;
          let n = 0;
          for (const set of record.listeners.values()) n += set.size;
          return n;
        },
        handRecordToPage() {
          window.__VQ_WINDOW__ = { label, store: record.api.bridge.storesAtStart };
          return () => delete window.__VQ_WINDOW__;
        },
      };
      windows.set(label, record);
      return record.api;
    },

    window(label) {
      const w = windows.get(label);
      if (!w) throw new Error(`fake desktop: no window ${label}`);
      return w.api;
    },

    labels: () => [...windows.keys()],

    handle(cmd, handler) {
      handlers.set(cmd, handler);
    },
    deny(cmd) {
      denied.add(cmd);
    },
    answerDialogs(...answers) {
      dialogAnswers.push(...answers);
    },
    savedTextFile(path) {
      return textFiles.get(path);
    },

    sealed: (path, key, value) => ({ [SEALED]: sealText(path, key, wire(value)) }),
    setProtectionAvailable(available) {
      protectionAvailable = available;
    },

    seedStoreFile(path, contents) {
      disk.set(path, JSON.stringify(contents, null, 2));
    },
    storeFile(path) {
      const saved = disk.get(path);
      return saved === undefined ? undefined : (JSON.parse(saved) as Record<string, unknown>);
    },

    calls,
    callsTo: (cmd) => calls.filter((c) => c.cmd === cmd),
    emitRetained(event, payload) {
      retained.push({ event, payload: wire(payload) });
      for (const w of [...windows.values()]) if (!w.closed) deliver('native', w, event, payload);
    },

    dragDrop(label, event) {
      const w = openRecord(label);
      if (!w.state.dragDropEnabled) return false;
      deliver('native', w, DRAG_DROP_EVENT, event);
      return true;
    },
    dropFiles(label, paths, position = { x: 40, y: 40 }) {
      return (
        desktop.dragDrop(label, { type: 'enter', paths, position }) &&
        desktop.dragDrop(label, { type: 'over', position }) &&
        desktop.dragDrop(label, { type: 'drop', paths, position })
      );
    },

    deliveries,
    listenerErrors,
  };

  (options.windows ?? []).forEach((label, i) => desktop.openWindow(label, { focused: i === 0 }));
  return desktop;
}
