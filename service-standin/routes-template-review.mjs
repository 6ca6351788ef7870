// The quality review of a structured template (POST /api/templates/review). The real service
// asks a language model; the stand-in reads the YAML file form the editor writes (block style,
// two-space indentation) line by line and reports a few fixed checks, so answers are repeatable.
import { requireUser } from './auth.mjs';
import { readRecordedObject, textField } from './fields.mjs';
import { HttpError, sendJson } from './json.mjs';

const CHOICE_TYPES = new Set(['radio', 'multiselect', 'multi_select', 'checkbox', 'select', 'selectbox']);

/** A plain or quoted scalar as text (enough for the editor's own files). */
function scalar(raw) {
  const v = raw.trim();
  if (v.length >= 2 && v.startsWith('"') && v.endsWith('"')) {
    try {
      return JSON.parse(v);
    } catch {
      return v.slice(1, -1);
    }
  }
  if (v.length >= 2 && v.startsWith("'") && v.endsWith("'")) return v.slice(1, -1).replace(/''/g, "'");
  return v;
}

/**
 * The template's outline: its name and, per section, its title and items (label, type, option
 * count, the field a condition names).
 * @param {string} text
 */
export function outlineTemplate(text) {
  const outline = { name: '', sections: [] };
  let section = null;
  let item = null;
  let inOptions = false;
  for (const line of text.split(/\r?\n/)) {
    let m;
    if ((m = /^template_name:(.*)$/.exec(line))) outline.name = scalar(m[1]);
    else if ((m = /^ {2}- title:(.*)$/.exec(line))) {
      section = { title: scalar(m[1]), items: [] };
      outline.sections.push(section);
      item = null;
      inOptions = false;
    } else if (section && (m = /^ {6}- label:(.*)$/.exec(line))) {
      item = { label: scalar(m[1]), type: 'text_input', options: 0, condition: null };
      section.items.push(item);
      inOptions = false;
    } else if (item && (m = /^ {8}type:(.*)$/.exec(line))) item.type = scalar(m[1]);
    else if (item && /^ {8}options:\s*$/.test(line)) inOptions = true;
    else if (item && inOptions && /^ {10}- /.test(line)) item.options += 1;
    else if (item && (m = /^ {10}field:(.*)$/.exec(line))) item.condition = scalar(m[1]);
    else if (/^ {0,8}\S/.test(line)) inOptions = false;
  }
  return outline;
}

/** The review of a template's YAML text: score, summary and issues in template order. */
export function reviewTemplateYaml(text) {
  const outline = outlineTemplate(text);
  const issues = [];
  const add = (severity, category, message, where = {}, suggestion) =>
    issues.push({ id: `r${issues.length + 1}`, severity, category, message, ...where, ...(suggestion ? { suggestion } : {}) });
  if (outline.name === '') add('warning', 'completeness', 'テンプレート名が設定されていません', {}, 'テンプレート名を入力してください');
  if (outline.sections.length === 0) add('error', 'structure', 'セクションがありません');
  const labels = outline.sections.flatMap((s) => s.items.map((i) => i.label));
  const seen = new Set();
  for (const s of outline.sections) {
    if (s.items.length === 0) add('warning', 'structure', '項目のないセクションがあります', { section: s.title });
    for (const i of s.items) {
      const where = { section: s.title, ...(i.label ? { item: i.label } : {}) };
      if (i.label === '') add('error', 'completeness', 'ラベルが空の項目があります', where);
      else if (seen.has(i.label)) add('warning', 'redundancy', `ラベル「${i.label}」が重複しています`, where, '回答はラベルごとに保存されます。\n別のラベルにしてください');
      seen.add(i.label);
      if (CHOICE_TYPES.has(i.type) && i.options === 0) add('error', 'options', '選択肢がありません', where);
      if (i.condition !== null && !labels.includes(i.condition)) {
        add('warning', 'logic', '条件付き表示のフィールドが見つかりません', where, '条件のフィールドを選び直してください');
      }
    }
  }
  const count = (severity) => issues.filter((i) => i.severity === severity).length;
  const score = Math.max(0, 100 - 20 * count('error') - 10 * count('warning') - 2 * count('info'));
  const itemCount = labels.length;
  return {
    overall_score: score,
    summary: `${outline.sections.length}セクション・${itemCount}項目を確認しました。`,
    issues,
  };
}

/** @type {import('./routes.mjs').Route[]} */
export const templateReviewRoutes = [
  {
    method: 'POST',
    path: '/api/templates/review',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const yaml = textField(await readRecordedObject(req, state, user), 'yaml_content');
      if (yaml.trim() === '') throw new HttpError(422, 'Field "yaml_content" is empty');
      sendJson(res, 200, reviewTemplateYaml(yaml));
    },
  },
];
