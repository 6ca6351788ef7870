// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { createEditorStore, useEditorStore } from '../authoring';
import { resetAllStores } from '../platform/testing';

describe('the reset list', () => {
  it('keeps the window’s editor store but not the ones a test makes and drops', () => {
    const made = createEditorStore();
    made.getState().setFindingsText('この試験だけの所見');
    useEditorStore.getState().setFindingsText('窓の所見');

    resetAllStores();

    expect(useEditorStore.getState().findingsText).toBe('');
    // Not on the list: a reset of it would mean the list grows by one each time a test makes one.
    expect(made.getState().findingsText).toBe('この試験だけの所見');
  });
});
