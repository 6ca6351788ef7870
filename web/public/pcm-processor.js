// Audio-worklet processor for the microphone stream. Dictation fills this in (downsampling and
// posting PCM frames to the page); until then it only keeps the node alive.
class PcmProcessor extends AudioWorkletProcessor {
  process() {
    // Returning true keeps the processor running while its node is connected.
    return true;
  }
}

registerProcessor('pcm-processor', PcmProcessor);
