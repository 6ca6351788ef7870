// @vitest-environment node
// Each boundary rule, proved on a violating import and on the allowed form, through the
// project's own lint configuration.
import { ESLint } from 'eslint';
import { beforeAll, describe, expect, it } from 'vitest';

// The tests run from web/ (npm's working directory), where the configuration lies; file paths
// below are relative to it.
const eslint = new ESLint();

async function boundaryMessages(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: file });
  return (result?.messages ?? []).filter((m) => m.ruleId === 'vq/boundaries').map((m) => m.message);
}

describe('folder boundaries', () => {
  // The first lint loads the configuration and the TypeScript parser: seconds on a busy machine.
  beforeAll(async () => {
    await boundaryMessages('platform/x.ts', '');
  }, 60000);

  it.each([
    // [file, code, expected message part, or null when allowed]
    ['authoring/chat/x.ts', "import { apiGet } from '../../platform';\nvoid apiGet;", null],
    ['authoring/chat/x.ts', "import { apiGet } from '../../platform/api/rest';\nvoid apiGet;", 'only through web/platform/index.ts'],
    ['panels/x.tsx', "export { useAppStore } from '../platform/app-store/app-store';", 'only through web/platform/index.ts'],
    ['aggregation/x.ts', "void import('../platform/ocr');", 'only through web/platform/index.ts'],
    // A feature takes another's shared parts, never its index.ts with the screens behind it.
    ['panels/a/x.ts', "import { ChatScreen } from '../../authoring';\nvoid ChatScreen;", 'authoring/index.ts holds that feature\'s screens'],
    ['aggregation/x.ts', "import { TnmRefPanel } from '../panels/index';\nvoid TnmRefPanel;", 'panels/index.ts holds that feature\'s screens'],
    ['panels/a/x.ts', "import { readSseEvents } from '../../authoring/service';\nvoid readSseEvents;", null],
    ['panels/a/x.ts', "import { readSseEvents } from '../../authoring/service/sse';\nvoid readSseEvents;", 'import authoring/service/ only through its index.ts'],
    ['platform/router/windows/x.ts', "export { ReviewPanel as default } from '../../../authoring';", null],
    // A window root may name its screen's own folder, through that folder's index.ts.
    ['platform/router/windows/x.ts', "export { ReviewPanel as default } from '../../../authoring/editor/review';", null],
    ['platform/router/windows/x.ts', "export { ReviewPanel as default } from '../../../authoring/editor/review/ReviewPanel';", 'import authoring/ only through its index.ts'],
    ['platform/router/x.ts', "export { ReviewPanel } from '../../authoring/editor/review';", 'import authoring/ only through its index.ts'],
    ['panels/a/x.ts', "import { ChatScreen } from '../../authoring/placeholders';\nvoid ChatScreen;", 'import authoring/ only through its index.ts'],
    ['platform/router/x.ts', "import { ChatScreen } from '../../authoring/placeholders';\nvoid ChatScreen;", 'import authoring/ only through its index.ts'],
    ['authoring/chat/x.ts', "import { a } from '../editor/y';\nvoid a;", null],
    ['platform/auth/x.ts', 'void window.__VQ__;', 'only web/platform/shell/ may touch the page interface'],
    ['panels/x.ts', "void (window as unknown as Record<string, unknown>)['__VQ__'];", 'page interface'],
    ['platform/shell/x.ts', 'void window.__VQ__;', null],
    ['platform/auth/x.ts', "import { createFakeDesktop } from '../testing';\nvoid createFakeDesktop;", 'test-only code'],
    ['platform/auth/x.ts', "import { setShellImplementation } from '../shell';\nvoid setShellImplementation;", 'test-only code'],
    ['authoring/x.ts', "import { setupDesktop } from '../test/helpers';\nvoid setupDesktop;", 'test-only code'],
    ['platform/auth/x.ts', "import { createFakeDesktop } from '../shell/fake';\nvoid createFakeDesktop;", 'test-only code'],
    ['platform/auth/x.test.ts', "import { createFakeDesktop } from '../testing';\nvoid createFakeDesktop;", null],
    ['authoring/x.test.ts', "import { createFakeDesktop } from '../platform/testing';\nvoid createFakeDesktop;", null],
    ['panels/x.ts', "import { create } from 'zustand';\nvoid create;", 'make stores with defineStore'],
    ['platform/stores/define-store.ts', "import { create } from 'zustand';\nvoid create;", null],
    // The shared part: other folders take it from its own index.ts, it takes no other feature.
    ['authoring/chat/x.ts', "import { readTemplateYaml } from '../../panels/template-schema';\nvoid readTemplateYaml;", null],
    ['aggregation/x.ts', "export { NOT_ENTERED } from '../panels/template-schema/index';", null],
    ['authoring/x.ts', "import { a } from '../panels/template-schema/yaml-file';\nvoid a;", 'import panels/template-schema/ only through its index.ts'],
    ['panels/editor/x.ts', "import { a } from '../template-schema/normal-form';\nvoid a;", 'import panels/template-schema/ only through its index.ts'],
    ['panels/editor/x.ts', "import { a } from '../template-schema';\nvoid a;", null],
    ['panels/template-schema/x.ts', "import { a } from './records';\nvoid a;", null],
    ['panels/template-schema/x.ts', "import { apiGet } from '../../platform';\nvoid apiGet;", null],
    ['panels/template-schema/x.ts', "import { apiGet } from '../../platform/api/rest';\nvoid apiGet;", 'only through web/platform/index.ts'],
    ['panels/template-schema/x.ts', "import { ChatScreen } from '../../authoring';\nvoid ChatScreen;", 'the shared part panels/template-schema/ imports no feature screen'],
    ['panels/template-schema/x.ts', "import { TemplateEditor } from '..';\nvoid TemplateEditor;", 'imports no feature screen'],
    ['panels/template-schema/x.ts', "void import('../placeholders');", 'imports no feature screen'],
    ['authoring/service/x.ts', "import { ChatScreen } from '../chat';\nvoid ChatScreen;", 'the shared part authoring/service/ imports no feature screen'],
    // Shared parts may use each other, through the other's index.ts.
    ['authoring/service/x.ts', "import type { DoctorTemplateSchema } from '../../panels/template-schema';", null],
    ['authoring/service/x.ts', "import type { A } from '../../panels/template-schema/records';", 'import panels/template-schema/ only through its index.ts'],
  ])('%s: %s', async (file, code, expected) => {
    const messages = await boundaryMessages(file, code);
    if (expected === null) expect(messages).toEqual([]);
    else expect(messages).toEqual([expect.stringContaining(expected)]);
  });
});
