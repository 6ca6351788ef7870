// Audio-worklet processor for dictation: takes channel 0 of the microphone, picks every
// `ratio`-th frame to reach 16 kHz (no filter: cheap enough for the audio thread, and the
// recogniser copes), converts to signed 16-bit and posts blocks of about 250 ms to the page.
const TARGET_RATE = 16000;
const BLOCK_SAMPLES = 4000;

class PcmProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.samples = [];
    this.ratio = 1;
    this.running = true;
    this.pos = 0;
    this.port.onmessage = (e) => {
      const msg = e.data || {};
      if (msg.type === 'init' && msg.sampleRate > 0) {
        this.ratio = msg.sampleRate / TARGET_RATE;
      } else if (msg.type === 'stop') {
        this.running = false;
        // What is still below a block goes out now, so the end of the dictation is not lost;
        // "stopped" tells the page that nothing else will follow.
        this.flush();
        this.port.postMessage({ type: 'stopped' });
      }
    };
  }

  flush() {
    if (this.samples.length === 0) return;
    const pcm = new Int16Array(this.samples.length);
    for (let i = 0; i < this.samples.length; i++) pcm[i] = Math.trunc(this.samples[i]);
    this.samples = [];
    this.port.postMessage({ type: 'pcm', buffer: pcm.buffer }, [pcm.buffer]);
  }

  process(inputs) {
    if (!this.running) return false;
    const channel = inputs[0] && inputs[0][0];
    if (!channel) return true;
    const frames = channel.length;
    let pos = this.pos;
    while (pos < frames) {
      let v = channel[Math.floor(pos)];
      if (v > 1) v = 1;
      else if (v < -1) v = -1;
      this.samples.push(v < 0 ? v * 32768 : v * 32767);
      pos += this.ratio;
    }
    this.pos = pos - frames;
    if (this.samples.length >= BLOCK_SAMPLES) this.flush();
    return true;
  }
}

registerProcessor('pcm-processor', PcmProcessor);
