// A screenshot read as plain text (a report under check, a consultation question).
import type { FlowContext } from '../context';

/** Reads the image's text and hands it to `onText`; tells the doctor when nothing or no answer came. */
export async function readScreenshotText(
  ctx: FlowContext,
  image: string,
  onText: (text: string) => void,
  failureMessage: string,
): Promise<void> {
  ctx.loading(true);
  try {
    const text = await ctx.api.extractReportText(image);
    if (text) onText(text);
    else ctx.agent('スクリーンショットからテキストを認識できませんでした。手動で入力してください。');
  } catch {
    ctx.agent(failureMessage);
  }
  ctx.loading(false);
}
