// The item types of a template. Each canonical type may have aliases that files and the service
// use; the forms treat an alias as its canonical type. Any other name passes through unchanged.

export type ItemKind = 'radio' | 'multiselect' | 'text' | 'textarea' | 'number' | 'select';

export interface ItemTypeInfo {
  /** The canonical name, which the editor offers. */
  canonical: string;
  kind: ItemKind;
  /** The badge text. */
  shortLabel: string;
  /** The editor's name for the type in its type choice. */
  longLabel: string;
}

/** The canonical types in the editor's order. */
export const ITEM_TYPES: readonly ItemTypeInfo[] = [
  { canonical: 'radio', kind: 'radio', shortLabel: 'ラジオ', longLabel: 'ラジオボタン' },
  { canonical: 'multiselect', kind: 'multiselect', shortLabel: '複数選択', longLabel: 'チェックボックス（複数選択）' },
  { canonical: 'text_input', kind: 'text', shortLabel: 'テキスト', longLabel: 'テキスト入力' },
  { canonical: 'text_area', kind: 'textarea', shortLabel: 'テキストエリア', longLabel: 'テキストエリア' },
  { canonical: 'number_input', kind: 'number', shortLabel: '数値', longLabel: '数値入力' },
  { canonical: 'select', kind: 'select', shortLabel: 'ドロップダウン', longLabel: 'ドロップダウン' },
];

const canonicalInfo = (name: string): ItemTypeInfo => ITEM_TYPES.find((t) => t.canonical === name)!;

// An alias takes its canonical type's labels except where it has a badge text of its own.
const ALIASES: Record<string, ItemTypeInfo> = {
  multi_select: { ...canonicalInfo('multiselect'), shortLabel: '複数選択' },
  checkbox: { ...canonicalInfo('multiselect'), shortLabel: 'チェック' },
  text: canonicalInfo('text_input'),
  textarea: canonicalInfo('text_area'),
  number: canonicalInfo('number_input'),
  selectbox: canonicalInfo('select'),
};

/** The type's description, or undefined for a name outside the table (shown raw, unsupported). */
export function itemTypeInfo(type: string): ItemTypeInfo | undefined {
  return Object.hasOwn(ALIASES, type) ? ALIASES[type] : ITEM_TYPES.find((t) => t.canonical === type);
}

/** The badge text: the short label, or the raw name of a type outside the table. */
export function itemTypeBadge(type: string): string {
  return itemTypeInfo(type)?.shortLabel ?? type;
}

export const itemKind = (type: string): ItemKind | undefined => itemTypeInfo(type)?.kind;

/** The types whose answer is chosen among `options`. */
export const CHOICE_TYPES: readonly string[] = ['radio', 'multiselect', 'multi_select', 'checkbox', 'select', 'selectbox'];

export const isChoiceType = (type: string): boolean => CHOICE_TYPES.includes(type);
export const isMultiselectType = (type: string): boolean => itemKind(type) === 'multiselect';
export const isNumberType = (type: string): boolean => itemKind(type) === 'number';

/** An item without a type is a one-line text. */
export const DEFAULT_ITEM_TYPE = 'text_input';
