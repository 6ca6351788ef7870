// The only door to the desktop. Every other module calls these functions; they go to the
// current implementation, which is the native page interface unless a test installed a fake
// window with setShellImplementation().
// What a command's failure says, for the callers of invoke().
export { errorText, failureText, isDoctorText } from '../doctor-text/doctor-text';
import { createShell } from './api';
import type { CommandArgsOf, CommandResultOf, InvokeArgs, NativeCommandName, TableCommandName } from './commands';
import { createPageBridge } from './page';
import type {
  CommandArgs,
  DialogOptions,
  DragDropEvent,
  EventHandler,
  OpenFileOptions,
  PageBridge,
  Shell,
} from './types';

export { createShell, readDragDropEvent } from './api';
export { DRAG_DROP_EVENT } from './types';
export { createPageBridge } from './page';
export { NATIVE_COMMAND_NAMES } from './commands';
export type {
  CheckupCsvData,
  CommandArgsOf,
  CommandResultOf,
  HotkeyRegistrationFailure,
  LedConfig,
  NativeCommandName,
  NativeCommands,
  SpeechMikeDevice,
  TableCommandName,
  UpdateInfo,
  WindowOpenerCommand,
} from './commands';
export type { NativePageInterface } from './page';
export type {
  CommandArgs,
  DialogKind,
  DialogOptions,
  DragDropEvent,
  EventHandler,
  FileFilter,
  InvokeOptions,
  OpenFileOptions,
  PageBridge,
  PhysicalPosition,
  PhysicalSize,
  Shell,
  Store,
  StoreAtStart,
  StoreSetOptions,
  UnlistenFn,
} from './types';

let current: Shell | null = null;

function shell(): Shell {
  return (current ??= createShell(createPageBridge()));
}

/** Routes every shell call through `impl` (a fake window, or any page bridge); tests only. */
export function setShellImplementation(impl: PageBridge | { bridge: PageBridge }): void {
  current = createShell('bridge' in impl ? impl.bridge : impl);
}

/** Back to the native page interface. */
export function resetShell(): void {
  current = null;
}

/** One of the shell's native commands, with the arguments and result its table row gives. */
export function invoke<K extends NativeCommandName>(cmd: K, ...args: InvokeArgs<K>): Promise<CommandResultOf<K>> {
  return shell().invoke<CommandResultOf<K>>(cmd, args[0] as CommandArgs | undefined);
}

/**
 * A command that answers a table, read while it streams in: each batch of rows goes to `onRows`
 * as it arrives (with the header record), and the answer carries everything but the rows. For
 * tables too large to hold as a whole beside what is built from them.
 */
export function invokeRows<K extends TableCommandName>(
  cmd: K,
  args: CommandArgsOf<K>,
  onRows: (rows: string[][], headers: string[]) => void,
): Promise<Omit<CommandResultOf<K>, 'rows'>> {
  return shell().invoke<Omit<CommandResultOf<K>, 'rows'>>(cmd, args as CommandArgs, { onRows });
}

export const listen = <T>(event: string, handler: EventHandler<T>) => shell().listen<T>(event, handler);
export const emit = (event: string, payload?: unknown) => shell().emit(event, payload);
export const emitTo = (label: string, event: string, payload?: unknown) =>
  shell().emitTo(label, event, payload);
/** File drags over this window, when its native file-drop interception is on (tool windows). */
export const onDragDropEvent = (handler: (event: DragDropEvent) => void) => shell().onDragDropEvent(handler);

export const currentLabel = () => shell().currentLabel();
export const storeAtStart = (path: string) => shell().storeAtStart(path);
export const getAllWindowLabels = () => shell().getAllWindowLabels();
export const hide = (label?: string) => shell().hide(label);
export const show = (label?: string) => shell().show(label);
export const setFocus = (label?: string) => shell().setFocus(label);
export const unminimize = (label?: string) => shell().unminimize(label);
export const minimize = (label?: string) => shell().minimize(label);
export const close = (label?: string) => shell().close(label);
export const startDragging = (label?: string) => shell().startDragging(label);
export const setAlwaysOnTop = (value: boolean, label?: string) => shell().setAlwaysOnTop(value, label);
export const isVisible = (label?: string) => shell().isVisible(label);
export const outerPosition = (label?: string) => shell().outerPosition(label);
export const outerSize = (label?: string) => shell().outerSize(label);
export const scaleFactor = (label?: string) => shell().scaleFactor(label);

export const loadStore = (path: string) => shell().loadStore(path);

export const message = (text: string, options?: DialogOptions) => shell().message(text, options);
export const ask = (text: string, options?: DialogOptions) => shell().ask(text, options);
export function openFile(options?: OpenFileOptions & { multiple?: false }): Promise<string | null>;
export function openFile(options: OpenFileOptions & { multiple: true }): Promise<string[] | null>;
export function openFile(options?: OpenFileOptions): Promise<string | string[] | null>;
export function openFile(options?: OpenFileOptions): Promise<string | string[] | null> {
  return shell().openFile(options);
}

export const getAppVersion = () => shell().getAppVersion();
