// Instructions to the service's vision model. Each one names the snake_case JSON it wants
// and asks for JSON only, so the answer can be read without the model's prose around it.

const NO_FENCE = '```json のコードブロックで囲まないでください。';

const PATIENT_FIELDS = `{
  "patient_id": "患者ID",
  "name": "患者氏名",
  "birth_date": "生年月日",
  "gender": "性別",
  "study_date": "検査日",
  "modality": "モダリティ（CT、MRIなど）",
  "body_part": "検査部位",
  "requesting_dept": "依頼科",
  "requesting_doctor": "依頼医",
  "clinical_info": "臨床情報（検査目的・臨床情報）"
}`;

const REPORT_FIELDS = `{
  "report_date": "レポート日付",
  "findings": "所見",
  "impression": "印象/診断/結論",
  "author": "記載医",
  "modality": "モダリティ",
  "body_part": "検査部位"
}`;

const ONE_REPORT_RULE =
  '★最重要ルール: 1枚のスクリーンショットに表示されている内容は原則として1件のレポートです。' +
  '「所見」と「印象/診断/結論」が別々のテキストボックスに表示されていても同じレポートの一部なので、' +
  '複数のレポートに分割せず、1つのレポートオブジェクトにまとめてください。';

const SPLIT_EXCEPTION = '例外: 明らかに異なる日付のレポートが複数表示されている場合に限り、日付ごとに分割してかまいません。';

export const PATIENT_PROMPT = [
  'この医療システムの画面から患者情報を抽出してください。',
  'JSON形式で返してください。',
  PATIENT_FIELDS,
  '不明な場合はnullにしてください。',
  '',
  `必ずJSON形式のみで返してください。${NO_FENCE}`,
].join('\n');

export const REPORT_PROMPT = [
  'この医療システムの画面から過去の放射線レポートを抽出してください。',
  ONE_REPORT_RULE,
  SPLIT_EXCEPTION,
  '次の項目を持つオブジェクトのJSON配列を、キー "reports" の下に返してください。不明な項目はnullにしてください。',
  REPORT_FIELDS,
  '例: {"reports": [{"report_date": "2024/01/05", "findings": "...", "impression": "...", "author": null, "modality": "CT", "body_part": "胸部"}]}',
  `必ずJSON形式のみで返してください。${NO_FENCE}`,
].join('\n');

export const FULL_PROMPT = [
  'この医療システムの画面から、表示されているすべての情報（患者情報・検査目的（臨床情報）・過去レポート）を抽出してください。',
  '次のトップレベルのキーを持つJSONで返してください。',
  `{\n  "patient": ${PATIENT_FIELDS.replace(/\n/g, '\n  ')},\n  "reports": [${REPORT_FIELDS.replace(/\n/g, '\n  ')}]\n}`,
  'clinical_info には、検査目的・臨床情報・依頼理由に関するテキストをすべて含めてください。',
  ONE_REPORT_RULE,
  SPLIT_EXCEPTION,
  '不明な項目はnullにしてください。',
  `必ずJSON形式のみで返してください。${NO_FENCE}`,
].join('\n');

export const EXAM_PURPOSE_PROMPT = [
  'この医療システムの画面から、検査目的・臨床情報・依頼理由に関するテキストを抽出してください。',
  '次のトップレベルのキーを持つJSONで返してください。"reports" は空のリストにしてください。',
  `{\n  "patient": ${PATIENT_FIELDS.replace(/\n/g, '\n  ')},\n  "reports": []\n}`,
  'clinical_info には、検査目的・臨床情報・依頼理由に関するテキストをすべて含めてください。',
  '不明な項目はnullにしてください。',
  `必ずJSON形式のみで返してください。${NO_FENCE}`,
].join('\n');

export const REPORT_TEXT_PROMPT =
  'この画面に表示されている放射線レポートのテキストをそのまま抽出してください。所見・印象・結論などの項目名を含めて、表示されているレポート本文をそのまま返してください。JSON形式ではなく、プレーンテキストとして返してください。';
