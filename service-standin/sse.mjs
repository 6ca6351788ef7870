// Server-sent events as the service sends them: "event: <name>", "data: <json>", a blank line,
// LF line ends only. With `splitCharacters` every event that holds a multi-byte character is
// written as two chunks cut inside that character, so the client's decoder has to join them.
// Unpaced (`paced: false`), events follow each other at once, held back only while the socket's
// buffer is full.

/**
 * The bytes of one event.
 * @param {string} name @param {unknown} data
 */
export function encodeEvent(name, data) {
  return Buffer.from(`event: ${name}\ndata: ${JSON.stringify(data)}\n\n`, 'utf8');
}

/**
 * Where to cut `bytes` inside a multi-byte character: just after the lead byte of the first
 * one, or -1 when the bytes are all ASCII.
 * @param {Buffer} bytes
 */
export function splitPoint(bytes) {
  const lead = bytes.findIndex((b) => b >= 0xc0);
  return lead === -1 ? -1 : lead + 1;
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 2));

/** Until the socket takes more, or the client has gone. @param {import('node:http').ServerResponse} res */
const drained = (res) =>
  new Promise((resolve) => {
    const done = () => {
      res.off('drain', done);
      res.off('close', done);
      resolve(undefined);
    };
    res.on('drain', done);
    res.on('close', done);
  });

/**
 * Starts an event stream on `res` (status 200).
 * @param {import('node:http').ServerResponse} res
 * @param {{splitCharacters?: boolean, paced?: boolean}} [options]
 * @returns {{send: (name: string, data: unknown) => Promise<boolean>, end: () => void}}
 *   `send` resolves false once the client has gone, so the route can stop.
 */
export function startEventStream(res, { splitCharacters = false, paced = true } = {}) {
  res.writeHead(200, {
    'content-type': 'text/event-stream; charset=utf-8',
    'cache-control': 'no-cache',
    connection: 'keep-alive',
  });
  // Headers out at once: the client starts reading before the first event.
  res.flushHeaders();
  const gone = () => res.destroyed || res.writableEnded;
  return {
    async send(name, data) {
      if (gone()) return false;
      const bytes = encodeEvent(name, data);
      const cut = splitCharacters ? splitPoint(bytes) : -1;
      if (!paced) {
        if (!res.write(bytes)) await drained(res);
        return !gone();
      }
      if (cut === -1) {
        res.write(bytes);
      } else {
        res.write(bytes.subarray(0, cut));
        // A pause between the halves, so they travel as separate chunks.
        await tick();
        if (gone()) return false;
        res.write(bytes.subarray(cut));
      }
      await tick();
      return !gone();
    },
    end() {
      if (!gone()) res.end();
    },
  };
}
