// A template file chosen by the doctor, read in a worker of its own so that the page keeps
// drawing while the parser works (the worker's script comes from the program's own pages).
import { TOO_LARGE_MESSAGE, fail, readTemplateYaml, templateFileTooLarge, type TemplateReadResult } from './yaml-file';

/** Reads the bytes in a worker; none where the page has no workers (the tests' document). */
function readInWorker(bytes: ArrayBuffer): Promise<TemplateReadResult> | undefined {
  if (typeof Worker === 'undefined') return undefined;
  let worker: Worker;
  try {
    worker = new Worker(new URL('./yaml-file.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return undefined;
  }
  return new Promise<TemplateReadResult>((resolve) => {
    const done = (result: TemplateReadResult) => {
      worker.terminate();
      resolve(result);
    };
    worker.onmessage = (event: MessageEvent<TemplateReadResult>) => done(event.data);
    // A worker that could not start or run: read on the page instead, the bytes are still here.
    worker.onerror = (event) => {
      event.preventDefault();
      done(readTemplateYaml(new Uint8Array(bytes)));
    };
    // A copy goes over: the page keeps its bytes for the case above.
    worker.postMessage(bytes);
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
  return (await readInWorker(bytes)) ?? readTemplateYaml(new Uint8Array(bytes));
}
