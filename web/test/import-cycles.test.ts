// @vitest-environment node
// No import cycle between the feature folders (and their shared parts): each may import the
// others only one way round, also by way of the platform.
import { describe, expect, it } from 'vitest';
import sharedParts from '../eslint-rules/shared-parts.json';
import { findCycle, importsOf, unitGraph } from './import-graph';

// Production sources only: tests and test-only folders may import anything.
const raw = import.meta.glob<string>(
  ['../{authoring,panels,aggregation,platform}/**/*.{ts,tsx}', '!../**/*.test.{ts,tsx}', '!../platform/testing/**'],
  { query: '?raw', import: 'default', eager: true },
);
const sources = Object.fromEntries(Object.entries(raw).map(([file, text]) => [file.replace(/^\.\.\//, ''), text]));

const cycleOf = (files: Record<string, string>) => findCycle(unitGraph(files, sharedParts));

describe('feature import graph', () => {
  it('reads the production sources', () => {
    expect(Object.keys(sources)).toEqual(
      expect.arrayContaining(['panels/index.ts', 'panels/template-schema/index.ts', 'authoring/index.ts', 'platform/index.ts']),
    );
    expect(Object.keys(sources).some((f) => f.endsWith('.test.ts'))).toBe(false);
  });

  it('has no cycle', () => {
    expect(cycleOf(sources)).toBeUndefined();
  });

  it('reads every import form', () => {
    const text = [
      "import { a } from './a';",
      "import type {\n  B,\n} from '../b';",
      "export * from './c';",
      "export { d } from './d/index';",
      "import './e.css';",
      "void import('./f');",
      "import React from 'react';",
    ].join('\n');
    expect(importsOf(text).sort()).toEqual(['../b', './a', './c', './d/index', './e.css', './f']);
  });

  it.each([
    [
      'panels on authoring, both on the shared part',
      {
        'panels/index.ts': "export * from './template-schema';\nimport { x } from '../authoring';",
        'panels/template-schema/index.ts': "import { y } from '../../platform';",
        'authoring/index.ts': "import { NOT_ENTERED } from '../panels/template-schema';",
        'platform/index.ts': '',
      },
      undefined,
    ],
    [
      'the shared part on authoring',
      {
        'panels/template-schema/index.ts': "import { x } from '../../authoring';",
        'authoring/index.ts': "import { y } from '../panels/template-schema';",
      },
      ['panels/template-schema/index.ts → authoring/index.ts', 'authoring/index.ts → panels/template-schema/index.ts'],
    ],
    [
      'a cycle by way of the platform',
      {
        'authoring/chat/a.ts': "import { x } from '../../platform/router/r';",
        'platform/router/r.ts': "import { P } from '../../panels';",
        'panels/index.ts': "export { A } from '../authoring';",
        'authoring/index.ts': "export * from './chat/a';",
      },
      [
        'authoring/chat/a.ts → platform/router/r.ts → panels/index.ts',
        'panels/index.ts → authoring/index.ts',
      ],
    ],
    [
      'a feature reaching itself by way of the platform',
      {
        'aggregation/view.tsx': "import { x } from '../platform';",
        'platform/index.ts': "export { V } from '../aggregation/view';",
      },
      ['aggregation/view.tsx → platform/index.ts → aggregation/view.tsx'],
    ],
  ])('%s', (_, files, cycle) => {
    expect(cycleOf(files)).toEqual(cycle);
  });
});
