/** Arguments of a command: a JSON object (native code reads them by name). */
export type CommandArgs = Record<string, unknown>;

export type UnlistenFn = () => void;

/** Receives the payload first; the event name helps when one handler serves several events. */
export type EventHandler<T> = (payload: T, event: string) => void;

/** How a command's answer is taken in. */
export interface InvokeOptions {
  /**
   * For a table answer only: its rows are handed over in batches as they arrive (the header
   * record apart, passed along with each batch) and are not kept in the answer.
   */
  onRows?: (rows: string[][], headers: string[]) => void;
}

/**
 * The page interface in the shape the rest of the shell module builds on: the native one
 * (`window.__VQ__`) and the in-memory fake both provide it.
 */
export interface PageBridge {
  invoke<T>(cmd: string, args?: CommandArgs, options?: InvokeOptions): Promise<T>;
  listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  /** This window's label. */
  readonly label: string;
  /**
   * What the shell handed this page of its stores at document start (`window.__VQ_WINDOW__.store`),
   * unchecked; undefined when nothing.
   */
  readonly storesAtStart?: unknown;
}

/**
 * A store as the shell hands it to a page at document start: all its values, or only the names
 * of the keys that hold one (the values, a token among them, are read from the store as usual).
 */
export interface StoreAtStart {
  entries?: Record<string, unknown>;
  present?: string[];
}

/** Physical pixels, as the window commands report them. */
export interface PhysicalPosition {
  x: number;
  y: number;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

/**
 * A file drag over a window whose native file-drop interception is on (the tool windows), as
 * the window's `drag-drop` shell event: `paths` are the local files (in drop order; links that
 * are not local files are left out, so it may be empty), `position` is in physical pixels from
 * the page's top-left corner. Such a window gets no DOM drag events for files. Windows with
 * the interception off (the main window, the side panels) get DOM drag events instead.
 */
export type DragDropEvent =
  | { type: 'enter'; paths: string[]; position: PhysicalPosition }
  | { type: 'over'; position: PhysicalPosition }
  | { type: 'drop'; paths: string[]; position: PhysicalPosition }
  | { type: 'leave' };

/** The shell event that carries `DragDropEvent`s, sent to the one window concerned. */
export const DRAG_DROP_EVENT = 'drag-drop';

export type DialogKind = 'info' | 'warning' | 'error';

export interface DialogOptions {
  title?: string;
  kind?: DialogKind;
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export interface OpenFileOptions {
  title?: string;
  filters?: FileFilter[];
  multiple?: boolean;
  directory?: boolean;
}

export interface StoreSetOptions {
  /**
   * Seal the value at rest under the user's key (secrets such as the session token). The
   * call fails, and nothing is written, when it cannot be sealed.
   */
  protect?: boolean;
}

/** One store file, shared by every window through the native cache. */
export interface Store {
  readonly path: string;
  /**
   * The value, or null when the key is absent. A sealed value comes back unsealed, or as
   * null when it cannot be unsealed.
   */
  get<T>(key: string): Promise<T | null>;
  set(key: string, value: unknown, options?: StoreSetOptions): Promise<void>;
  /** Whether the key existed. */
  delete(key: string): Promise<boolean>;
  has(key: string): Promise<boolean>;
  keys(): Promise<string[]>;
  clear(): Promise<void>;
  /** Writes the shared cache of this file to disk. */
  save(): Promise<void>;
  /** Reads the file again as the disk holds it, over the shared cache (after a failed save). */
  reload(): Promise<void>;
}

/** Everything the front end may ask of the desktop. */
export interface Shell {
  invoke<T>(cmd: string, args?: CommandArgs, options?: InvokeOptions): Promise<T>;
  listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  /** File drags over this window (tool windows only; see `DragDropEvent`). */
  onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn>;

  currentLabel(): string;
  /** Store `path` as handed to this page at document start; null when it was not handed over. */
  storeAtStart(path: string): StoreAtStart | null;
  getAllWindowLabels(): Promise<string[]>;
  hide(label?: string): Promise<void>;
  show(label?: string): Promise<void>;
  setFocus(label?: string): Promise<void>;
  unminimize(label?: string): Promise<void>;
  minimize(label?: string): Promise<void>;
  close(label?: string): Promise<void>;
  startDragging(label?: string): Promise<void>;
  setAlwaysOnTop(value: boolean, label?: string): Promise<void>;
  isVisible(label?: string): Promise<boolean>;
  outerPosition(label?: string): Promise<PhysicalPosition>;
  outerSize(label?: string): Promise<PhysicalSize>;
  scaleFactor(label?: string): Promise<number>;

  loadStore(path: string): Promise<Store>;

  message(text: string, options?: DialogOptions): Promise<void>;
  ask(text: string, options?: DialogOptions): Promise<boolean>;
  openFile(options?: OpenFileOptions & { multiple?: false }): Promise<string | null>;
  openFile(options: OpenFileOptions & { multiple: true }): Promise<string[] | null>;
  openFile(options?: OpenFileOptions): Promise<string | string[] | null>;

  getAppVersion(): Promise<string>;
}
