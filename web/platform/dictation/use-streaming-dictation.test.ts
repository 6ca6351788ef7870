import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError, apiGet } from '../api/rest';
import {
  FakeAudioContext,
  FakeWebSocket,
  FakeWorkletNode,
  fakeMicrophone,
  settle,
  type FakeMicrophone,
} from './fake-audio';
import { MIC_DENIED_MESSAGE, MIC_MISSING_MESSAGE, useStreamingDictation } from './use-streaming-dictation';

vi.mock('../api/rest', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../api/rest')>();
  return { ...actual, apiGet: vi.fn() };
});

const SETTINGS = { ws_endpoint: 'ws://127.0.0.1:9/speech', engine: '-a-general', app_key: 'KEY-1' };
const START = 's LSB16K -a-general authorization=KEY-1 resultUpdatedInterval=500';

let mic: FakeMicrophone;

beforeEach(() => {
  vi.useFakeTimers();
  FakeWebSocket.reset();
  FakeAudioContext.reset();
  mic = fakeMicrophone();
  vi.stubGlobal('WebSocket', FakeWebSocket);
  vi.stubGlobal('AudioContext', FakeAudioContext);
  vi.stubGlobal('AudioWorkletNode', FakeWorkletNode);
  vi.stubGlobal('navigator', { ...navigator, mediaDevices: mic, onLine: true });
  vi.mocked(apiGet).mockReset().mockResolvedValue(SETTINGS);
});

afterEach(() => {
  vi.useRealTimers();
});

function mount() {
  const onFinal = vi.fn<(text: string) => void>();
  const onInterim = vi.fn<(text: string) => void>();
  const hook = renderHook(() => useStreamingDictation({ onFinal, onInterim }));
  return { hook, onFinal, onInterim, state: () => hook.result.current };
}

/** Lets the start-up steps run and the socket come up; answers the start command. */
async function startStreaming(h: ReturnType<typeof mount>) {
  act(() => h.state().start());
  await act(() => settle(20));
  const ws = FakeWebSocket.last();
  act(() => ws.accept());
  act(() => ws.reply('s'));
  return ws;
}

async function render(seconds: number) {
  await act(async () => {
    FakeAudioContext.last().render(seconds);
    await settle(20);
  });
}

describe('useStreamingDictation', () => {
  it('streams 16 kHz audio after the acknowledgement and hands final results to its owner', async () => {
    const h = mount();
    act(() => h.state().start());
    expect(h.state().status).toBe('connecting');
    await act(() => settle(20));
    const ws = FakeWebSocket.last();
    expect(ws.url).toBe(SETTINGS.ws_endpoint);
    expect(FakeAudioContext.last().modules).toEqual(['/pcm-processor.js']);
    act(() => ws.accept());
    expect(ws.sent).toEqual([START]);
    await render(1);
    expect(ws.samples()).toBe(0); // no audio is taken before the service acknowledges

    act(() => ws.reply('s'));
    expect(h.state().status).toBe('streaming');
    await render(1);
    act(() => vi.advanceTimersByTime(3000));
    expect(h.state().elapsed).toBe(3);

    act(() => ws.reply('U {"text":"右肺"}'));
    expect(h.state().interimText).toBe('右肺');
    expect(h.onInterim).toHaveBeenCalledWith('右肺');
    act(() => ws.reply('A {"text":"  右肺上葉に結節。 "}  '));
    expect(h.onFinal).toHaveBeenCalledWith('右肺上葉に結節。');
    expect(h.state().interimText).toBe('');

    await act(async () => {
      h.state().stop();
      await settle(20);
    });
    expect(h.state().status).toBe('idle');
    expect(h.state().elapsed).toBe(0);
    // Everything taken, the last partial block included, goes out before "e".
    expect(ws.samples()).toBe(16000);
    expect(ws.sent[ws.sent.length - 1]).toBe('e');
    expect(ws.texts()).toEqual([START, 'e']);
    expect(mic.streams[0]!.tracks[0]!.stopped).toBe(true);
    expect(FakeAudioContext.last().closed).toBe(true);

    // The service answers "e" with its last results, which still reach the field.
    act(() => ws.reply('A {"text":"以上"}'));
    act(() => ws.reply('e'));
    expect(h.onFinal).toHaveBeenLastCalledWith('以上');
    expect(ws.closedByClient).toBe(true);
    expect(h.state().status).toBe('idle');
  });

  it('ignores blank finals, other message types and bodies that are not JSON', async () => {
    const h = mount();
    const ws = await startStreaming(h);
    act(() => ws.reply('U {"text":"途中"}'));
    for (const m of ['A {"text":"   "}', 'A', 'A not json', 'U', 'U {oops', 'X {"text":"x"}', 'G anything']) {
      act(() => ws.reply(m));
    }
    expect(h.onFinal).not.toHaveBeenCalled();
    expect(h.state().interimText).toBe(''); // emptied by the blank final
    act(() => ws.reply('U {}'));
    expect(h.onInterim).toHaveBeenLastCalledWith('');
    expect(h.state().status).toBe('streaming');
  });

  it('a release and a press within 200 ms continue the dictation; a later press starts anew', async () => {
    const h = mount();
    const first = await startStreaming(h);
    act(() => h.state().stopDebounced());
    act(() => vi.advanceTimersByTime(150));
    act(() => h.state().start());
    act(() => vi.advanceTimersByTime(500));
    expect(h.state().status).toBe('streaming');
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(first.texts()).toEqual([START]);

    act(() => h.state().stopDebounced());
    await act(async () => {
      vi.advanceTimersByTime(201);
      await settle(20);
    });
    expect(h.state().status).toBe('idle');
    expect(first.texts()).toEqual([START, 'e']);

    const second = await startStreaming(h);
    expect(second).not.toBe(first);
    expect(h.state().status).toBe('streaming');
    expect(apiGet).toHaveBeenCalledTimes(1); // the speech settings are kept for the instance
  });

  it('a press broadcast twice starts one dictation', async () => {
    const h = mount();
    act(() => {
      h.state().start();
      h.state().start();
    });
    await act(() => settle(20));
    expect(FakeWebSocket.instances).toHaveLength(1);
    expect(mic.streams).toHaveLength(1);
  });

  it('a stop before the acknowledgement sends no "e" to a socket still opening and releases the microphone', async () => {
    const h = mount();
    act(() => h.state().start());
    await act(() => settle(20));
    const ws = FakeWebSocket.last();
    act(() => h.state().stop());
    expect(h.state().status).toBe('idle');
    expect(mic.streams[0]!.tracks[0]!.stopped).toBe(true);
    expect(FakeAudioContext.last().closed).toBe(true);
    // The socket opens after all: it says nothing and is closed.
    act(() => ws.accept());
    expect(ws.sent).toEqual([]);
    expect(ws.closedByClient).toBe(true);
    expect(h.state().status).toBe('idle');
  });

  it('a stop after the start command but before the acknowledgement ends it, and a late acknowledgement changes nothing', async () => {
    const h = mount();
    act(() => h.state().start());
    await act(() => settle(20));
    const ws = FakeWebSocket.last();
    act(() => ws.accept());
    act(() => h.state().stop());
    expect(ws.texts()).toEqual([START, 'e']);
    act(() => ws.reply('s'));
    act(() => vi.advanceTimersByTime(3000));
    expect(h.state().status).toBe('idle');
    expect(h.state().elapsed).toBe(0);
  });

  it('sockets of an earlier dictation never change the state of a later one', async () => {
    const h = mount();
    const first = await startStreaming(h);
    await act(async () => {
      h.state().stop();
      await settle(20);
    });
    const second = await startStreaming(h);
    act(() => second.reply('U {"text":"二つ目"}'));

    act(() => first.reply('U {"text":"古い途中"}'));
    act(() => first.reply('s refused late'));
    act(() => first.fail());
    expect(h.state()).toMatchObject({ status: 'streaming', error: '', interimText: '二つ目' });
    // Its final words still reach the field.
    act(() => first.reply('A {"text":"前の結果"}'));
    expect(h.onFinal).toHaveBeenCalledWith('前の結果');
    expect(h.state().interimText).toBe('二つ目');
  });

  describe('failures', () => {
    const startUp = [
      {
        name: 'the speech settings call',
        arrange: () => vi.mocked(apiGet).mockRejectedValue(new ApiError('エラー (500)', 500)),
        error: 'エラー (500)',
      },
      {
        name: 'a denied microphone',
        arrange: () => {
          mic.refuseWith = new DOMException('The request is not allowed by the user agent', 'NotAllowedError');
        },
        error: MIC_DENIED_MESSAGE,
      },
      {
        name: 'no microphone',
        arrange: () => {
          mic.refuseWith = Object.assign(new Error('Invalid constraint'), { name: 'OverconstrainedError' });
        },
        error: MIC_MISSING_MESSAGE,
      },
      {
        name: 'the worklet module',
        arrange: () => {
          FakeAudioContext.moduleError = new DOMException('Unable to load a worklet', 'AbortError');
        },
        error: 'ストリーミング開始に失敗しました',
      },
      {
        name: 'the socket address',
        arrange: () => {
          FakeWebSocket.refuseWith = new SyntaxError("The URL 'nope' is invalid.");
        },
        error: 'ストリーミング開始に失敗しました',
      },
      {
        name: 'a failure without a message',
        arrange: () => vi.mocked(apiGet).mockRejectedValue({}),
        error: 'ストリーミング開始に失敗しました',
      },
      {
        name: 'speech settings refused with an English reason',
        arrange: () => vi.mocked(apiGet).mockRejectedValue(new ApiError('エラー (503)', 503, 'Service Unavailable')),
        error: 'ストリーミング開始に失敗しました',
      },
      {
        name: 'speech settings refused with a Japanese reason',
        arrange: () => vi.mocked(apiGet).mockRejectedValue(new ApiError('音声認識は利用できません', 403)),
        error: '音声認識は利用できません',
      },
      {
        name: 'speech settings without an address',
        arrange: () => vi.mocked(apiGet).mockResolvedValue({ engine: 'x', app_key: 'y' }),
        error: 'ストリーミング開始に失敗しました',
      },
    ];
    it.each(startUp)('$name: error, released, idle 4 s later', async ({ arrange, error }) => {
      arrange();
      const h = mount();
      act(() => h.state().start());
      await act(() => settle(20));
      expect(h.state()).toMatchObject({ status: 'error', error });
      for (const s of mic.streams) expect(s.tracks[0]!.stopped).toBe(true);
      for (const c of FakeAudioContext.instances) expect(c.closed).toBe(true);
      act(() => vi.advanceTimersByTime(3999));
      expect(h.state().status).toBe('error');
      act(() => vi.advanceTimersByTime(1));
      expect(h.state()).toMatchObject({ status: 'idle', error: '' });
    });

    it('the return to idle belongs to the dictation that failed', async () => {
      vi.mocked(apiGet).mockRejectedValueOnce(new ApiError('エラー (502)', 502));
      const h = mount();
      act(() => h.state().start());
      await act(() => settle(20));
      expect(h.state().status).toBe('error');
      act(() => vi.advanceTimersByTime(1000));
      await startStreaming(h);
      act(() => vi.advanceTimersByTime(3500));
      expect(h.state().status).toBe('streaming');
    });

    it.each([
      { name: 'a refusal', act: (ws: FakeWebSocket) => ws.reply('s busy: too many sessions  '), error: 'AmiVoice接続エラー: busy: too many sessions' },
      { name: 'a socket error', act: (ws: FakeWebSocket) => ws.fail(), error: 'WebSocket接続エラー' },
    ])('$name: error until the next start', async ({ act: happen, error }) => {
      const h = mount();
      act(() => h.state().start());
      await act(() => settle(20));
      const ws = FakeWebSocket.last();
      act(() => ws.accept());
      act(() => happen(ws));
      expect(h.state()).toMatchObject({ status: 'error', error });
      expect(mic.streams[0]!.tracks[0]!.stopped).toBe(true);
      act(() => vi.advanceTimersByTime(10_000));
      expect(h.state().status).toBe('error');
      await startStreaming(h);
      expect(h.state()).toMatchObject({ status: 'streaming', error: '' });
    });

    it('without microphone capture or an audio context it says so', () => {
      vi.stubGlobal('AudioContext', undefined);
      const h = mount();
      expect(h.state().isSupported).toBe(false);
      act(() => h.state().start());
      expect(h.state()).toMatchObject({ status: 'error', error: '音声入力はこの環境では利用できません' });
      expect(apiGet).not.toHaveBeenCalled();
    });
  });

  it('an unmount ends the dictation and closes its socket', async () => {
    const h = mount();
    const ws = await startStreaming(h);
    h.hook.unmount();
    expect(ws.texts()).toEqual([START, 'e']);
    expect(ws.closedByClient).toBe(true);
    expect(mic.streams[0]!.tracks[0]!.stopped).toBe(true);
  });
});
