// A template file chosen by the doctor, read in a worker of its own so that the page keeps
// drawing while the parser works (the worker's script comes from the program's own pages). The
// page itself holds none of the reading: only the worker runs it.
import { TOO_LARGE_MESSAGE, fail, templateFileTooLarge, type TemplateReadResult } from './yaml-file';

const NOT_READ_MESSAGE = 'ファイルを読み込めませんでした。';

/** Reads the bytes in a worker; a worker that cannot start or run reads nothing. */
function readInWorker(bytes: ArrayBuffer): Promise<TemplateReadResult> {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./yaml-file.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return Promise.resolve(fail('not-read', NOT_READ_MESSAGE));
  }
  return new Promise<TemplateReadResult>((resolve) => {
    const done = (result: TemplateReadResult) => {
      worker.terminate();
      resolve(result);
    };
    worker.onmessage = (event: MessageEvent<TemplateReadResult>) => done(event.data);
    worker.onerror = (event) => {
      event.preventDefault();
      done(fail('not-read', NOT_READ_MESSAGE));
    };
    worker.postMessage(bytes, [bytes]);
  });
}

/** The template in a file chosen by the doctor: a file over the size bound is not even read. */
export async function readTemplateFile(file: Blob): Promise<TemplateReadResult> {
  if (templateFileTooLarge(file.size)) return fail('too-large', TOO_LARGE_MESSAGE);
  let bytes: ArrayBuffer;
  try {
    bytes = await file.arrayBuffer();
  } catch {
    bytes = new ArrayBuffer(0);
  }
  return readInWorker(bytes);
}
