// The boilerplate library: each user's own tree of folders and templates, kept for the life
// of the server, and template writing that answers texts derived from the request, so tests
// can predict them.
import { requireUser } from './auth.mjs';
import { HttpError, sendJson } from './json.mjs';
import { readObject, requireText } from './routes-auth.mjs';

/**
 * @typedef {{id: string, name: string, parent_id: string | null, sort_order: number}} Folder
 * @typedef {{id: string, title: string, body: string, modality: string | null, shortcut: string,
 *   folder_id: string, tags: string[], sort_order: number}} Template
 * @typedef {{folders: Folder[], templates: Template[], next: number}} Library
 */

/** What every user finds at first: two top-level folders, one subfolder, three templates. */
function seedLibrary() {
  /** @type {Library} */
  const lib = { folders: [], templates: [], next: 1 };
  const chest = addFolder(lib, '胸部', null);
  addFolder(lib, '腹部', null);
  const nodule = addFolder(lib, '肺結節', chest.id);
  addTemplate(lib, { folder_id: chest.id, title: '胸部CT 正常', body: '両肺野に明らかな異常陰影を認めない。\n縦隔・肺門リンパ節腫大なし。', modality: 'CT', shortcut: 'Ctrl+Alt+1' });
  addTemplate(lib, { folder_id: chest.id, title: '胸水なし', body: '胸水貯留なし。', modality: null });
  addTemplate(lib, { folder_id: nodule.id, title: '結節 経過観察', body: '前回と比較し結節の大きさに著変なし。経過観察を推奨。', modality: 'CT' });
  return lib;
}

/**
 * The seed with links no real tree has, as a service's data may hold them after a fault: two
 * folders that are each other's parent, and a folder whose parent is gone, each with a template.
 * @param {Library} lib
 */
function breakTree(lib) {
  const loopA = addFolder(lib, 'ループA', null);
  const loopB = addFolder(lib, 'ループB', loopA.id);
  loopA.parent_id = loopB.id;
  const orphan = addFolder(lib, '親なし', null);
  orphan.parent_id = 'bf-gone';
  addTemplate(lib, { folder_id: loopB.id, title: 'ループ内の定型文', body: 'ループ内の本文。', modality: null });
  addTemplate(lib, { folder_id: orphan.id, title: '親なしの定型文', body: '親なしの本文。', modality: null });
  return lib;
}

/** @param {import('./data.mjs').StandinState} state @param {{user_id: string}} user @returns {Library} */
function libraryOf(state, user) {
  let lib = state.boilerplate.get(user.user_id);
  if (!lib) {
    lib = state.brokenBoilerplateTree ? breakTree(seedLibrary()) : seedLibrary();
    state.boilerplate.set(user.user_id, lib);
  }
  return lib;
}

/** @param {Library} lib @param {string | null} parentId */
const childrenOf = (lib, parentId) => lib.folders.filter((f) => f.parent_id === parentId);
const nextOrder = (items) => items.reduce((max, x) => Math.max(max, x.sort_order + 1), 0);

/** @param {Library} lib @param {string} name @param {string | null} parentId */
function addFolder(lib, name, parentId) {
  const folder = { id: `bf-${lib.next++}`, name, parent_id: parentId, sort_order: nextOrder(childrenOf(lib, parentId)) };
  lib.folders.push(folder);
  return folder;
}

function addTemplate(lib, { folder_id, title, body, modality, shortcut = '', tags = [] }) {
  const template = {
    id: `bt-${lib.next++}`,
    title,
    body,
    modality,
    shortcut,
    folder_id,
    tags,
    sort_order: nextOrder(lib.templates.filter((t) => t.folder_id === folder_id)),
  };
  lib.templates.push(template);
  return template;
}

/** The wire record: the order is the list's, so `sort_order` stays inside. */
const templateOut = ({ id, title, body, modality, shortcut, folder_id }) => ({ id, title, body, modality, shortcut, folder_id });
const folderOut = ({ id, name, parent_id, sort_order }) => ({ id, name, parent_id, sort_order });

/** Templates in a stable order: by folder as listed, then by their order in the folder. */
function sortedTemplates(lib) {
  const rank = new Map(lib.folders.map((f, i) => [f.id, i]));
  return [...lib.templates].sort((a, b) => (rank.get(a.folder_id) ?? 0) - (rank.get(b.folder_id) ?? 0) || a.sort_order - b.sort_order);
}

function findFolder(lib, id) {
  const folder = lib.folders.find((f) => f.id === id);
  if (!folder) throw new HttpError(404, 'Folder not found');
  return folder;
}

function findTemplate(lib, id) {
  const template = lib.templates.find((t) => t.id === id);
  if (!template) throw new HttpError(404, 'Template not found');
  return template;
}

/** The folder and every folder under it. */
function subtree(lib, rootId) {
  const ids = new Set([rootId]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const f of lib.folders) {
      if (f.parent_id !== null && ids.has(f.parent_id) && !ids.has(f.id)) {
        ids.add(f.id);
        grew = true;
      }
    }
  }
  return ids;
}

/** A text field or null; a missing field is null, an empty text too. */
function textOrNull(body, name) {
  const v = body[name];
  if (v === undefined || v === null || v === '') return null;
  if (typeof v !== 'string') throw new HttpError(422, `Field "${name}" must be a text or null`);
  return v;
}

function requireTitle(body, name) {
  const v = requireText(body, name).trim();
  if (!v) throw new HttpError(422, `Field "${name}" is required`);
  return v;
}

function requireIdList(body, name) {
  const v = body[name];
  if (!Array.isArray(v) || !v.every((x) => typeof x === 'string')) throw new HttpError(422, `Field "${name}" must be a list of ids`);
  return v;
}

const MODALITY_WORDS = [
  ['CT', /CT/i],
  ['MRI', /MRI?|ＭＲ/i],
  ['US', /エコー|超音波|US/],
  ['XP', /XP|X線|レントゲン/i],
];

/** The modality the request names, else one its words suggest, else null. */
const modalityFor = (given, words) => given || (MODALITY_WORDS.find(([, re]) => re.test(words)) ?? [null])[0];

/** A template "written" from a description: the same request always gives the same text. */
function writeTemplate(description, modality) {
  const title = description.length > 30 ? `${description.slice(0, 30)}…` : description;
  return {
    title,
    body: `【${description}】\n特記すべき異常所見を認めない。\n（代替サービスによる定型文）`,
    modality: modalityFor(modality, description),
    tags: ['自動生成'],
  };
}

const SUGGESTION_SUFFIXES = ['正常所見', '軽微な変化', '経過観察', '術後変化', '炎症性変化', '腫瘤性病変', '石灰化', '嚢胞性病変', '血管性病変', '外傷性変化', '先天性変異', '比較読影'];

/** @type {import('./routes.mjs').Route[]} */
export const boilerplateRoutes = [
  {
    method: 'GET',
    path: '/api/boilerplate/folders',
    handler({ req, res, state }) {
      sendJson(res, 200, libraryOf(state, requireUser(req, state)).folders.map(folderOut));
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/folders',
    async handler({ req, res, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const body = await readObject(req);
      const name = requireTitle(body, 'name');
      const parentId = textOrNull(body, 'parent_id');
      if (parentId !== null) findFolder(lib, parentId);
      sendJson(res, 200, folderOut(addFolder(lib, name, parentId)));
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/folders/reorder',
    async handler({ req, res, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const ids = requireIdList(await readObject(req), 'folder_ids');
      const folders = ids.map((id) => findFolder(lib, id));
      if (new Set(folders.map((f) => f.parent_id)).size > 1) throw new HttpError(422, 'Folders of one parent only');
      folders.forEach((f, i) => (f.sort_order = i));
      sendJson(res, 200, { status: 'ok' });
    },
  },
  {
    method: 'GET',
    path: '/api/boilerplate/folders/:id/delete-impact',
    handler({ req, res, params, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      findFolder(lib, params.id);
      const ids = subtree(lib, params.id);
      sendJson(res, 200, {
        subfolder_count: ids.size - 1,
        template_count: lib.templates.filter((t) => ids.has(t.folder_id)).length,
      });
    },
  },
  {
    method: 'PATCH',
    path: '/api/boilerplate/folders/:id',
    async handler({ req, res, params, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const folder = findFolder(lib, params.id);
      const body = await readObject(req);
      if ('name' in body) folder.name = requireTitle(body, 'name');
      if ('parent_id' in body) {
        // The panel moves a folder to the top level with the empty text; the list says null.
        const parentId = textOrNull(body, 'parent_id');
        if (parentId !== null) {
          findFolder(lib, parentId);
          if (subtree(lib, folder.id).has(parentId)) throw new HttpError(422, 'A folder cannot move into itself or a folder under it');
        }
        if (parentId !== folder.parent_id) {
          folder.sort_order = nextOrder(childrenOf(lib, parentId));
          folder.parent_id = parentId;
        }
      }
      sendJson(res, 200, folderOut(folder));
    },
  },
  {
    method: 'DELETE',
    path: '/api/boilerplate/folders/:id',
    handler({ req, res, params, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      findFolder(lib, params.id);
      const ids = subtree(lib, params.id);
      lib.folders = lib.folders.filter((f) => !ids.has(f.id));
      lib.templates = lib.templates.filter((t) => !ids.has(t.folder_id));
      res.writeHead(204).end();
    },
  },
  {
    method: 'GET',
    path: '/api/boilerplate/templates',
    handler({ req, res, url, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const folderId = url.searchParams.get('folder_id');
      const modality = url.searchParams.get('modality');
      const q = (url.searchParams.get('q') ?? '').trim().toLowerCase();
      const found = sortedTemplates(lib).filter(
        (t) =>
          (!folderId || t.folder_id === folderId) &&
          (!modality || t.modality === modality) &&
          (!q || t.title.toLowerCase().includes(q) || t.body.toLowerCase().includes(q)),
      );
      sendJson(res, 200, found.map(templateOut));
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/templates',
    async handler({ req, res, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const body = await readObject(req);
      const folderId = requireText(body, 'folder_id');
      findFolder(lib, folderId);
      const template = addTemplate(lib, {
        folder_id: folderId,
        title: requireTitle(body, 'title'),
        body: requireText(body, 'body'),
        modality: textOrNull(body, 'modality'),
        tags: Array.isArray(body.tags) ? body.tags.filter((t) => typeof t === 'string') : [],
      });
      sendJson(res, 200, templateOut(template));
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/templates/reorder',
    async handler({ req, res, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const templates = requireIdList(await readObject(req), 'template_ids').map((id) => findTemplate(lib, id));
      if (new Set(templates.map((t) => t.folder_id)).size > 1) throw new HttpError(422, 'Templates of one folder only');
      templates.forEach((t, i) => (t.sort_order = i));
      sendJson(res, 200, { status: 'ok' });
    },
  },
  {
    method: 'GET',
    path: '/api/boilerplate/templates/with-shortcuts',
    handler({ req, res, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      sendJson(res, 200, sortedTemplates(lib).filter((t) => t.shortcut).map(templateOut));
    },
  },
  {
    method: 'PATCH',
    path: '/api/boilerplate/templates/:id',
    async handler({ req, res, params, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const template = findTemplate(lib, params.id);
      const body = await readObject(req);
      if ('title' in body) template.title = requireTitle(body, 'title');
      if ('body' in body) template.body = requireText(body, 'body');
      if ('modality' in body) template.modality = textOrNull(body, 'modality');
      // The empty text removes the shortcut.
      if ('shortcut' in body) template.shortcut = (textOrNull(body, 'shortcut') ?? '').trim();
      if ('folder_id' in body) {
        const folderId = requireText(body, 'folder_id');
        findFolder(lib, folderId);
        if (folderId !== template.folder_id) {
          template.sort_order = nextOrder(lib.templates.filter((t) => t.folder_id === folderId));
          template.folder_id = folderId;
        }
      }
      sendJson(res, 200, templateOut(template));
    },
  },
  {
    method: 'DELETE',
    path: '/api/boilerplate/templates/:id',
    handler({ req, res, params, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const template = findTemplate(lib, params.id);
      lib.templates = lib.templates.filter((t) => t !== template);
      res.writeHead(204).end();
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/generate',
    async handler({ req, res, state }) {
      requireUser(req, state);
      const body = await readObject(req);
      sendJson(res, 200, writeTemplate(requireTitle(body, 'description'), textOrNull(body, 'modality')));
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/generate/revise',
    async handler({ req, res, state }) {
      requireUser(req, state);
      const body = await readObject(req);
      const instruction = requireTitle(body, 'instruction');
      const messages = body.messages;
      if (!Array.isArray(messages) || !messages.every((m) => m && typeof m.role === 'string' && typeof m.content === 'string')) {
        throw new HttpError(422, 'Field "messages" must be a list of {role, content}');
      }
      // The last template written in the conversation (kept as the assistant's JSON), else
      // one written from the first user message.
      let last = null;
      for (const m of messages) {
        if (m.role !== 'assistant') continue;
        try {
          const parsed = JSON.parse(m.content);
          if (parsed && typeof parsed.title === 'string' && typeof parsed.body === 'string') last = parsed;
        } catch {
          // Plain text: not a template.
        }
      }
      const base = last ?? writeTemplate(messages.find((m) => m.role === 'user')?.content.trim() || '定型文', null);
      const modality = textOrNull(body, 'modality');
      sendJson(res, 200, {
        title: base.title,
        body: `${base.body}\n（修正: ${instruction}）`,
        modality: modality ?? base.modality ?? null,
        tags: ['自動生成'],
      });
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/generate-suggestions',
    async handler({ req, res, state }) {
      requireUser(req, state);
      const body = await readObject(req);
      const folderName = requireTitle(body, 'folder_name');
      const count = Number.isInteger(body.count) ? Math.min(Math.max(body.count, 1), SUGGESTION_SUFFIXES.length) : 12;
      const modality = modalityFor(textOrNull(body, 'modality'), folderName);
      sendJson(
        res,
        200,
        SUGGESTION_SUFFIXES.slice(0, count).map((suffix) => ({ title: `${folderName} ${suffix}`, ...(modality ? { modality } : {}) })),
      );
    },
  },
  {
    method: 'POST',
    path: '/api/boilerplate/generate-batch',
    async handler({ req, res, state }) {
      const lib = libraryOf(state, requireUser(req, state));
      const body = await readObject(req);
      const folderId = requireText(body, 'folder_id');
      findFolder(lib, folderId);
      if (!Array.isArray(body.items)) throw new HttpError(422, 'Field "items" must be a list of titles');
      const modality = textOrNull(body, 'modality');
      const created = [];
      const failed = [];
      for (const item of body.items) {
        const title = typeof item === 'string' ? item.trim() : '';
        if (!title) {
          failed.push({ title: item, error: 'empty title' });
          continue;
        }
        const written = writeTemplate(title, modality);
        created.push(templateOut(addTemplate(lib, { folder_id: folderId, title, body: written.body, modality: written.modality, tags: written.tags })));
      }
      sendJson(res, 200, { created, failed });
    },
  },
];
