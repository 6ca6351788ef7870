import { beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred, settle, setupWorkflow } from '../../../../test/chat-workflow';
import { REPORT, atFindings, fakeService, prepareCreation, tokens } from '../../../../test/chat-service-fake';
import { useAppStore } from '../../../../platform';

describe('the streamed draft in frames', () => {
  beforeEach(prepareCreation);

  it('a burst of tokens is one store write per frame; the stream’s end writes the finished draft in its place, once, without waiting for a frame', async () => {
    const queue: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => queue.push(cb));
    vi.stubGlobal('cancelAnimationFrame', () => {});
    const runFrame = () => queue.splice(0).forEach((cb) => cb(0));

    const service = fakeService();
    const kit = setupWorkflow({ api: service.api });
    await atFindings(kit, 'normal');
    const gate = deferred<void>();
    const first = '【所見】\n右肺上葉に結節を認める。';
    service.scripts.push(async function* () {
      yield* tokens(first);
      await gate.promise;
      yield* tokens('\n\n【結論】\n肺結節。');
      yield { type: 'complete', content: REPORT, citations: [] };
      yield { type: 'done' };
    });
    const run = kit.wf.handleSend('右肺上葉に結節');
    await settle();
    const id = kit.last().id;
    const raw = () => useAppStore.getState().messages.find((m) => m.id === id)?.reportDraft?.raw;
    // The draft's text as each store write left it: [raw, streaming].
    const written: Array<[string | undefined, boolean]> = [];
    const stop = useAppStore.subscribe((s, before) => {
      const m = s.messages.find((x) => x.id === id);
      if (s.messages !== before.messages && m) written.push([m.reportDraft?.raw, !!m.streaming]);
    });
    try {
      expect(raw()).toBe('');
      runFrame();
      expect(written).toEqual([[first, true]]);

      gate.resolve();
      // No frame runs for the rest: the last tokens are not written on their own (one more
      // commit before the draft's), the finished draft takes the streamed text's place without
      // waiting for one, so the frame after the last bytes paints it; that frame writes nothing.
      await run;
      expect(written).toEqual([[first, true], [REPORT, false]]);
      runFrame();
      expect(written).toHaveLength(2);
      expect(kit.messages().find((m) => m.id === id)).toMatchObject({ streaming: false, reportDraft: { raw: REPORT } });
    } finally {
      stop();
    }
  });
});
