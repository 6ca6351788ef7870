// Document import: text files are read as they are; other documents (PDF, Word) get a fixed
// text naming the file, since the stand-in reads no binary formats. With splitting, the text
// is cut into one report per dated block.
import { requireUser } from './auth.mjs';
import { recordBody } from './bodies.mjs';
import { HttpError, sendJson } from './json.mjs';
import { readMultipart } from './multipart.mjs';

const DATE = /(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})/;
const MODALITY = /PET-CT|MRI|CT|MR|XR|US|MG/;

const isText = (part) => part.contentType.startsWith('text/') || /\.txt$/i.test(part.filename ?? '');

/** Blocks that begin at a line holding a date, or that a "---" line separates. */
export function splitReports(text) {
  const blocks = [];
  let current = [];
  for (const line of text.split(/\r?\n/)) {
    const separator = /^-{3,}\s*$/.test(line);
    if ((separator || DATE.test(line)) && current.some((l) => l.trim() !== '')) {
      blocks.push(current.join('\n'));
      current = [];
    }
    if (!separator) current.push(line);
  }
  if (current.some((l) => l.trim() !== '')) blocks.push(current.join('\n'));
  return blocks.map((block) => {
    const d = DATE.exec(block);
    const m = MODALITY.exec(block);
    return {
      date: d ? `${d[1]}/${d[2].padStart(2, '0')}/${d[3].padStart(2, '0')}` : '',
      modality: m ? (m[0] === 'MR' ? 'MRI' : m[0]) : '',
      text: block.trim(),
    };
  });
}

/** @type {import('./routes.mjs').Route[]} */
export const documentRoutes = [
  {
    method: 'POST',
    path: '/api/parse-document',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const parts = await readMultipart(req);
      recordBody(state, req, user.user_id, {
        fields: Object.fromEntries(parts.filter((p) => p.filename === null).map((p) => [p.name, p.data.toString('utf8')])),
        files: parts.filter((p) => p.filename !== null).map((p) => ({ name: p.name, filename: p.filename, contentType: p.contentType, size: p.data.length })),
      });
      const file = parts.find((p) => p.name === 'file');
      if (!file) throw new HttpError(422, 'Field "file" is required');
      const split = parts.find((p) => p.name === 'split_reports')?.data.toString('utf8') ?? 'false';
      if (split !== 'true' && split !== 'false') throw new HttpError(422, 'Field "split_reports" must be "true" or "false"');
      const text = isText(file)
        ? file.data.toString('utf8').replace(/^\uFEFF/, '')
        : `文書「${file.filename || 'document'}」の本文（代替サービスは${file.data.length}バイトの文書を固定の本文として返します）`;
      const answer = { text, page_count: isText(file) ? text.split('\f').length : 1 };
      if (split === 'true') answer.reports = splitReports(text);
      sendJson(res, 200, answer);
    },
  },
];
