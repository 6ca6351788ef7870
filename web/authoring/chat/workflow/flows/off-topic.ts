// The consultation answers questions that are plainly not about radiology itself, so they
// cost none of the doctor's monthly quota.

/** Any of these makes a question medical, whatever else it holds. */
const MEDICAL = /CT|MRI|X線|X-|超音波|エコー|PET|所見|病変|腫瘤|結節|陰影|腫大|浸潤|鑑別|診断|読影|検査|画像|肺|肝|腎|脳|骨|脊椎|心|胸|腹/i;

// Case matters here: "HTML" in capitals is more likely an abbreviation in a report than a
// question about web pages, so only the lower-case words are caught.
const OFF_TOPIC = /天気|明日の予定|おすすめの(?:レストラン|映画|本)|コード|プログラム|javascript|python|html|css|エラー.*コード|歴史|政治|スポーツ|ゲーム|料理|レシピ/;

const GREETINGS = new Set(['こんにちは', 'おはよう', 'こんばんは', 'ありがとう', 'お疲れ']);

export const OFF_TOPIC_ANSWER =
  'こちらは放射線診断に関する相談窓口です。画像所見の解釈、鑑別診断、追加検査の推奨などについてご質問ください。';

export function isOffTopicConsultMessage(question: string): boolean {
  const q = question.trim();
  // Counted in characters, not UTF-16 units, so a rare kanji counts once.
  if ([...q].length <= 3) return true;
  if (MEDICAL.test(q)) return false;
  return OFF_TOPIC.test(q) || GREETINGS.has(q);
}
