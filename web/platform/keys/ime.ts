// An input method owns the keys of its composition: while it composes, `isComposing` says so;
// the Enter that confirms a Japanese conversion comes after `compositionend` in WebKit, where
// only its keyCode 229 tells it from the doctor's own Enter.

/** A React keyboard event or the page's own. */
export interface KeyLike {
  key: string;
  keyCode?: number;
  isComposing?: boolean;
  nativeEvent?: { isComposing?: boolean; keyCode?: number };
}

/** True for a key the input method sent: during its composition, or the one that ends it. */
export function isImeKey(e: KeyLike): boolean {
  const native = e.nativeEvent ?? e;
  return e.isComposing === true || native.isComposing === true || e.keyCode === 229 || native.keyCode === 229;
}

/** Enter as the doctor pressed it, not the one that confirms an input method's conversion. */
export const isRealEnter = (e: KeyLike): boolean => e.key === 'Enter' && !isImeKey(e);
