// @vitest-environment node
// The workflow writes its fixed pieces as class names inside agent markup; the bubble's style
// sheet must style each of them, or a renamed class would show as plain text unnoticed.
import { describe, expect, it } from 'vitest';
import markup from '../workflow/messages.ts?raw';
import styles from './messages.css?raw';

describe('the workflow markup and the bubble styles', () => {
  it('style every class the workflow writes', () => {
    const written = new Set<string>();
    for (const m of markup.matchAll(/class="([^"]+)"/g)) {
      for (const name of m[1]!.replace(/\$\{[^}]*\}/g, '').split(/\s+/)) if (name && !name.endsWith('--')) written.add(name);
    }
    expect(written.size).toBeGreaterThan(0);
    const unstyled = [...written].filter((name) => !styles.includes(`.${name}`));
    expect(unstyled).toEqual([]);
  });
});
