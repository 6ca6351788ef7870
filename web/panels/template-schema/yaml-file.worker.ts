// Reads a template file's bytes away from the page's thread: a large file takes the parser a
// second or more, and the page must keep drawing meanwhile. One file per worker; the page ends
// the worker once it has the answer, and with it all the parser built.
import { readTemplateYaml } from './yaml-file';

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ArrayBuffer>) => void) | null;
  postMessage: (message: unknown) => void;
};

scope.onmessage = (event) => {
  scope.postMessage(readTemplateYaml(new Uint8Array(event.data)));
};
