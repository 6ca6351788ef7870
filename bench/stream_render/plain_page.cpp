// A floor for a streamed draft with nothing of ours in it: the smallest WebKitGTK page, the main
// window's size, whose origin is the stand-in's, reads the very request the program made with
// WebKit's own fetch, splits its events at blank lines, and shows the tokens' text as it comes:
// appended on each frame to a text in a block that keeps to its end, the plain way. In the
// editor's mode the whole text then goes into a text field, as the editor's hand-over does.
// Every frame is recorded, on the system's clock (epoch milliseconds, as the stand-in's times).
//   bench_stream_plain_page ORIGIN REQUEST_JSON chat|editor
//     ORIGIN: the stand-in's address; REQUEST_JSON: a file of {url, method, headers, body}.
//     prints one line `plain_stream {"frames": [[rAF time, callback time, shown, whole], ...],
//     "lastByte": t, "length": n}` once the whole text has been painted and two frames more.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../bare_window.h"

namespace {

constexpr char kPage[] = R"(<!doctype html><html><head><meta charset=utf-8><style>
body{margin:0;font:14px/1.7 sans-serif}
#end{height:100vh;overflow:auto;padding:12px;box-sizing:border-box}
#text{white-space:pre-wrap;word-break:break-all}
textarea{width:100%;height:100vh;box-sizing:border-box;font:inherit}
</style></head><body><div id=end><div id=text></div></div><script>
const REQ = REQUEST;
const EDITOR = MODE === 'editor';
const at = () => performance.timeOrigin + performance.now();
const frames = [];
const node = document.createTextNode('');
document.getElementById('text').appendChild(node);
const end = document.getElementById('end');
let text = '', shown = 0, streamDone = false, whole = false, after = 0, lastByte = 0;
function frame(ts) {
  if (text.length > shown) {
    node.appendData(text.slice(shown));
    shown = text.length;
    end.scrollTop = end.scrollHeight;
  }
  if (streamDone && shown === text.length && !whole) {
    whole = true;
    if (EDITOR) {
      const field = document.createElement('textarea');
      field.value = text;
      end.replaceWith(field);
    }
  }
  frames.push([performance.timeOrigin + ts, at(), shown, whole]);
  if (whole && ++after > 2) {
    window.webkit.messageHandlers.done.postMessage(JSON.stringify({ frames, lastByte, length: text.length }));
    return;
  }
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
(async () => {
  const res = await fetch(REQ.url, { method: REQ.method, headers: REQ.headers, body: REQ.body });
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  let buffer = '';
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    lastByte = at();
    buffer += decoder.decode(value, { stream: true });
    let cut, from = 0;
    while ((cut = buffer.indexOf('\n\n', from)) >= 0) {
      const block = buffer.slice(from, cut);
      from = cut + 2;
      if (block.startsWith('event: token\n')) text += JSON.parse(block.slice(block.indexOf('data: ') + 6)).text;
    }
    buffer = buffer.slice(from);
  }
  streamDone = true;
})().catch((e) => window.webkit.messageHandlers.done.postMessage('error ' + e));
</script></body></html>)";

void done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const bool failed = std::string(text).rfind("error", 0) == 0;
  std::printf(failed ? "plain_stream_%s\n" : "plain_stream %s\n", text);
  std::fflush(stdout);
  g_free(text);
  if (failed) std::exit(1);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_stream_plain_page ORIGIN REQUEST_JSON chat|editor\n");
    return 2;
  }
  std::ifstream in(argv[2]);
  std::stringstream request;
  request << in.rdbuf();
  if (!in || request.str().empty()) {
    std::fprintf(stderr, "bench_stream_plain_page: cannot read %s\n", argv[2]);
    return 2;
  }
  std::string page = kPage;
  page.replace(page.find("MODE"), 4, std::string("'") + (std::string(argv[3]) == "editor" ? "editor" : "chat") + "'");
  // The request file is JSON, which is a script's literal as it is.
  page.replace(page.find("REQUEST"), 7, request.str());

  WebKitWebView* view = bare_page_window(430, 700, {{"done", G_CALLBACK(done)}});
  // Loaded as the stand-in's own page: its fetch is of the same origin.
  webkit_web_view_load_html(view, page.c_str(), argv[1]);
  gtk_main();
  return 0;
}
