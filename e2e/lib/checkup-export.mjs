// Synthetic checkup exports as the checkup system writes them: Shift_JIS, CRLF, a row per visit,
// section markers with their judgment and findings columns, and laboratory values at their fixed
// columns. Used by the aggregation end-to-end test and its benchmark.
import fs from 'node:fs';

let table = null;

/** Unicode → Shift_JIS bytes, from the inverse of Node's own decoder (first byte pair wins). */
function encoderTable() {
  if (table) return table;
  table = new Map();
  const decoder = new TextDecoder('shift_jis', { fatal: true });
  const add = (bytes) => {
    let ch;
    try {
      ch = decoder.decode(Uint8Array.from(bytes));
    } catch {
      return;
    }
    if (ch.length === 1 && ch !== '\uFFFD' && !table.has(ch)) table.set(ch, bytes);
  };
  for (let b = 0xa1; b <= 0xdf; b++) add([b]);
  for (let lead = 0x81; lead <= 0xfc; lead++) {
    if (lead > 0x9f && lead < 0xe0) continue;
    for (let trail = 0x40; trail <= 0xfc; trail++) if (trail !== 0x7f) add([lead, trail]);
  }
  return table;
}

/** The text's Shift_JIS bytes; a character Shift_JIS lacks is an error, not a silent "?". */
export function shiftJis(text) {
  const t = encoderTable();
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 0x80) out.push(code);
    else {
      const bytes = t.get(ch);
      if (!bytes) throw new Error(`no Shift_JIS for U+${code.toString(16).toUpperCase()}`);
      out.push(...bytes);
    }
  }
  return Buffer.from(out);
}

const quote = (f) => (/[",\r\n]/.test(f) ? `"${f.replaceAll('"', '""')}"` : f);

// Laboratory columns (1-based) the dataset reads at fixed positions, each under its own header.
const LABS = {
  白血球数: 72, 血色素量: 74, 血小板数: 76, CRP定量: 83, HDLコレステロール: 101, 中性脂肪: 102, LDLコレステロール: 103,
  'non-HDLコレステロール': 104, 空腹時血糖: 109, HbA1c: 110, 総蛋白: 116, アルブミン: 117, 'AST(GOT)': 121, 'ALT(GPT)': 122,
  'γ-GTP': 123, 尿酸: 135, クレアチニン: 140, eGFR: 141, ナトリウム: 145, カリウム: 146, クロール: 147, カルシウム: 148,
  無機リン: 149, FT3: 153, FT4: 154, TSH: 155, CEA: 176, AFP: 177, PSA: 178, 'CA19-9': 179,
};
const WIDTH = 180;

/** The header record: the named columns first, fillers up to the laboratory block. */
export function exportHeaders() {
  const named = ['受診者コード', '受診日付', '性別名称', '総合判定', '【胸部ＣＴ】', '☆判定', '○所見', '【肝機能検査】', '☆判定', '○所見', '27．喫煙', '26.自覚症状', 'コース画面表示名称', '受診日（２日目）'];
  const headers = Array.from({ length: WIDTH }, (_, i) => named[i] ?? `項目${i + 1}`);
  for (const [name, col] of Object.entries(LABS)) headers[col - 1] = name;
  return headers;
}

/**
 * One visit's record. `v` = {code, date, sex, total, ct, ctFinding, liver, liverFinding, smoke,
 * symptom, course, day2, labs: {name: value}}.
 */
export function visitRecord(v) {
  const cells = new Array(WIDTH).fill('');
  const named = [v.code, v.date, v.sex, v.total, '', v.ct, v.ctFinding, '', v.liver, v.liverFinding, v.smoke, v.symptom, v.course, v.day2 ?? ''];
  named.forEach((value, i) => (cells[i] = value ?? ''));
  for (const [name, value] of Object.entries(v.labs ?? {})) cells[LABS[name] - 1] = value;
  return cells;
}

export const csvLine = (cells) => cells.map(quote).join(',') + '\r\n';

/** Writes the export of `visits` (see `visitRecord`) to `file` in Shift_JIS. */
export function writeExport(file, visits) {
  fs.writeFileSync(file, shiftJis(csvLine(exportHeaders()) + visits.map((v) => csvLine(visitRecord(v))).join('')));
}

/**
 * Writes a Shift_JIS export of about `bytes` bytes: members of three yearly visits each, with
 * findings that carry kanji, half-width kana and quoted line breaks. Returns the member count.
 */
export function writeLargeExport(file, bytes) {
  const fd = fs.openSync(file, 'w');
  let written = 0;
  let members = 0;
  const write = (text) => {
    const buf = shiftJis(text);
    fs.writeSync(fd, buf);
    written += buf.length;
  };
  try {
    write(csvLine(exportHeaders()));
    while (written < bytes) {
      let chunk = '';
      for (let k = 0; k < 200; k++, members++) {
        const code = String(100000 + members);
        for (let y = 0; y < 3; y++) {
          chunk += csvLine(visitRecord({
            code, date: `${2023 + y}/0${(members % 9) + 1}/1${y}`, sex: members % 2 ? '男' : '女',
            total: ['A', 'B', 'C', 'D2'][(members + y) % 4], ct: ['A', 'C12', 'D2'][(members + y) % 3],
            ctFinding: y ? '右肺結節\n縦隔ﾘﾝﾊﾟ節腫大' : '', liver: ['A', 'B', 'D1'][(members * 7 + y) % 3],
            liverFinding: (members + y) % 3 === 2 ? 'AST高値、脂肪肝' : '', smoke: y % 2 ? '喫煙している' : '吸わない',
            symptom: y === 2 ? '頭痛' : '特になし', course: '日帰りドック', day2: '',
            labs: { 白血球数: String(4000 + ((members * 37) % 5000)), 血色素量: '14.2', HbA1c: (5 + (members % 20) / 10).toFixed(1), 'AST(GOT)': String(18 + (members % 30)), 'ALT(GPT)': String(15 + (members % 40)) },
          }));
        }
      }
      write(chunk);
    }
  } finally {
    fs.closeSync(fd);
  }
  return members;
}
