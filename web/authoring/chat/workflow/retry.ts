// Work the doctor can try again: what was sent goes back into the input.
import type { FlowContext } from './context';
import { BR, note } from './messages';

/**
 * The text the doctor sent goes back into the input when the input is still empty, so that one
 * send tries the same work again; gives the note that says so (empty when nothing went back).
 */
export function keepForRetry(ctx: FlowContext, text: string, what: string): string {
  if (text.trim() === '' || !ctx.live() || ctx.options.onGetInput().trim() !== '') return '';
  ctx.options.onReplaceInput(text);
  return `${BR}${note(`※${what}を入力欄に戻しました。そのまま送信して再試行できます。`)}`;
}
