// Test-only: the service's boilerplate endpoints over an in-memory library, behind fakeFetch.
// Each call is recorded; a route named in `failing` answers 500 until it is taken out again.
import type { BoilerplateFolder, BoilerplateTemplate } from '../authoring';
import { fakeFetch, json, type FetchCall } from './helpers';

export interface FakeLibrary {
  folders: BoilerplateFolder[];
  templates: BoilerplateTemplate[];
  /** "METHOD /path" as called, query included. */
  calls: string[];
  bodies: Array<{ call: string; body: unknown }>;
  /** Route keys such as "GET /folders", "PATCH /templates/:id"; each answers 500 while listed. */
  failing: Set<string>;
  /** Answers of the generation routes, by route key. */
  answers: Map<string, unknown>;
}

const PREFIX = '/api/boilerplate';

export function fakeLibrary(folders: BoilerplateFolder[], templates: BoilerplateTemplate[]): FakeLibrary {
  const lib: FakeLibrary = { folders, templates, calls: [], bodies: [], failing: new Set(), answers: new Map() };
  let next = 100;
  fakeFetch((call: FetchCall) => {
    const url = new URL(call.url);
    const path = url.pathname.slice(PREFIX.length);
    const parts = path.split('/');
    const id = decodeURIComponent(parts[2] ?? '');
    if (parts[2] && !['reorder', 'with-shortcuts'].includes(parts[2]) && ['folders', 'templates'].includes(parts[1]!)) parts[2] = ':id';
    const key = `${call.method} ${parts.join('/')}`;
    const shown = `${call.method} ${path}${url.search}`;
    lib.calls.push(shown);
    const body = typeof call.body === 'string' ? JSON.parse(call.body) : undefined;
    if (body !== undefined) lib.bodies.push({ call: shown, body });
    if (lib.failing.has(key)) return json(500, { detail: `${key} は失敗しました` });
    switch (key) {
      case 'GET /folders':
        return json(200, lib.folders);
      case 'GET /templates': {
        const folderId = url.searchParams.get('folder_id');
        const q = url.searchParams.get('q');
        return json(
          200,
          lib.templates.filter((t) => (folderId ? t.folder_id === folderId : true) && (q ? `${t.title}${t.body}`.includes(q) : true)),
        );
      }
      case 'GET /templates/with-shortcuts':
        return json(200, lib.templates.filter((t) => t.shortcut));
      case 'POST /templates': {
        const t = { id: `t${next++}`, shortcut: '', ...body } as BoilerplateTemplate;
        lib.templates.push(t);
        return json(200, t);
      }
      case 'PATCH /templates/:id': {
        const t = lib.templates.find((x) => x.id === id)!;
        Object.assign(t, body);
        return json(200, { ...t });
      }
      case 'DELETE /templates/:id':
        lib.templates = lib.templates.filter((t) => t.id !== id);
        return new Response(null, { status: 204 });
      case 'GET /folders/:id/delete-impact': {
        const under = new Set([id]);
        for (let grew = true; grew; ) {
          grew = false;
          for (const f of lib.folders) if (f.parent_id && under.has(f.parent_id) && !under.has(f.id)) grew = !!under.add(f.id);
        }
        return json(200, { subfolder_count: under.size - 1, template_count: lib.templates.filter((t) => under.has(t.folder_id)).length });
      }
      case 'DELETE /folders/:id':
        lib.folders = lib.folders.filter((f) => f.id !== id && f.parent_id !== id);
        return new Response(null, { status: 204 });
      case 'PATCH /folders/:id': {
        const f = lib.folders.find((x) => x.id === id)!;
        Object.assign(f, body, body.parent_id === '' ? { parent_id: null } : {});
        return json(200, { ...f });
      }
      case 'POST /folders': {
        const f = { id: `f${next++}`, sort_order: 99, ...body };
        lib.folders.push(f);
        return json(200, f);
      }
      case 'POST /folders/reorder':
        (body.folder_ids as string[]).forEach((fid, i) => Object.assign(lib.folders.find((x) => x.id === fid)!, { sort_order: i }));
        return json(200, null);
      case 'POST /templates/reorder':
        return json(200, null);
      default:
        if (lib.answers.has(key)) return json(200, lib.answers.get(key));
        return json(404, { detail: `no route ${key}` });
    }
  });
  return lib;
}
