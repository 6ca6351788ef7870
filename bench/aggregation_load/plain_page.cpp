// A floor for the checkup load with nothing of ours in it: the smallest WebKitGTK program serves
// the export through WebKit's own scheme handler, straight from the file, and its page reads it
// the plain way the web platform offers: fetch's body reader, TextDecoder's Shift_JIS in a
// stream, a CSV reader (quoted fields, line breaks within them) keeping each record's fields of the
// very columns the program's load keeps, and the distinct values of the first of them counted and
// written to the page.
// The page watches its frames throughout. Timed in the page, from the fetch until the count's
// frame:
//   bench_aggregation_plain_page FILE COLUMNS [rounds=3]
//     COLUMNS: the kept columns' indices, comma-separated, ascending.
//     prints `plain_page_load_ms X`, `plain_page_longest_frame_ms Y`, `plain_page_rows N`, the
//     reader's chunks (the last round's, and the largest of any) and
//     `plain_page_rounds [[ms, longest frame], ...]`: the median load, the longest frame of all
//     rounds, each round.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../bare_window.h"

namespace {

// Three 3 s apart, each on a settled page (the rows of the one before let go).
constexpr char kPage[] = R"(<!doctype html><html><body><p id=status>…</p><script>
const keep = KEEP;
function frames() {
  const w = { longest: 0, last: performance.now(), on: true };
  const f = (now) => { w.longest = Math.max(w.longest, now - w.last); w.last = now; if (w.on) requestAnimationFrame(f); };
  requestAnimationFrame(f);
  return w;
}
async function load() {
  const w = frames();
  const started = performance.now();
  const response = await fetch('/export.csv');
  const reader = response.body.pipeThrough(new TextDecoderStream('shift_jis')).getReader();
  const rows = [];
  let chunks = 0, largest = 0;
  const want = new Set(keep);
  let record = [], field = '', col = 0, quoted = false, afterQuote = false, header = true;
  const endField = () => { if (want.has(col)) record.push(field); field = ''; col++; };
  const endRecord = () => { endField(); if (header) header = false; else if (col > 1 || record.length) rows.push(record); record = []; col = 0; };
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    chunks++;
    largest = Math.max(largest, value.length);
    let i = 0;
    const n = value.length;
    while (i < n) {
      if (quoted) {
        const q = value.indexOf('"', i);
        if (q < 0) { field += value.slice(i); break; }
        field += value.slice(i, q); i = q + 1; quoted = false; afterQuote = true; continue;
      }
      const c = value.charCodeAt(i);
      if (c === 34) { if (afterQuote) field += '"'; quoted = true; afterQuote = false; i++; continue; }
      afterQuote = false;
      if (c === 44) { endField(); i++; continue; }
      if (c === 10) { endRecord(); i++; continue; }
      if (c === 13) { i++; continue; }
      let j = i + 1;
      while (j < n) { const d = value.charCodeAt(j); if (d === 44 || d === 10 || d === 13 || d === 34) break; j++; }
      field += value.slice(i, j); i = j;
    }
  }
  if (field !== '' || record.length) endRecord();
  const members = new Set(rows.map((r) => r[0])).size;
  document.getElementById('status').textContent = `対象 ${members}名`;
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  w.on = false;
  return { ms: performance.now() - started, longest: Math.max(w.longest, performance.now() - w.last), rows: rows.length, chunks, largest };
}
(async () => {
  const rounds = [];
  for (let k = 0; k < ROUNDS; k++) {
    await new Promise((r) => setTimeout(r, 3000));
    rounds.push(await load());
  }
  window.webkit.messageHandlers.done.postMessage(JSON.stringify(rounds));
})().catch((e) => window.webkit.messageHandlers.done.postMessage('error ' + e));
</script></body></html>)";

std::string g_file, g_page;

void serve(WebKitURISchemeRequest* request, gpointer) {
  const std::string path = webkit_uri_scheme_request_get_path(request);
  if (path == "/export.csv") {
    GFile* file = g_file_new_for_path(g_file.c_str());
    GError* error = nullptr;
    GFileInputStream* in = g_file_read(file, nullptr, &error);
    g_object_unref(file);
    if (!in) {
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(in), -1, "text/csv");
    g_object_unref(in);
    return;
  }
  GInputStream* in = g_memory_input_stream_new_from_data(g_page.data(), static_cast<gssize>(g_page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, in, static_cast<gint64>(g_page.size()), "text/html");
  g_object_unref(in);
}

void done(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  const std::string rounds = text;
  g_free(text);
  if (rounds.rfind("error", 0) == 0) {
    std::fprintf(stderr, "bench_aggregation_plain_page: %s\n", rounds.c_str());
    std::exit(1);
  }
  // [{"ms":…,"longest":…,"rows":…}, …]: read by hand, the one format this program writes.
  std::vector<double> ms, longest;
  long rows = 0, chunks = 0, largest = 0;
  for (size_t at = 0; (at = rounds.find("\"ms\":", at)) != std::string::npos;) {
    ms.push_back(std::strtod(rounds.c_str() + at + 5, nullptr));
    at = rounds.find("\"longest\":", at);
    longest.push_back(std::strtod(rounds.c_str() + at + 10, nullptr));
    at = rounds.find("\"rows\":", at);
    rows = std::strtol(rounds.c_str() + at + 7, nullptr, 10);
    at = rounds.find("\"chunks\":", at);
    chunks = std::strtol(rounds.c_str() + at + 9, nullptr, 10);
    at = rounds.find("\"largest\":", at);
    largest = std::max(largest, std::strtol(rounds.c_str() + at + 10, nullptr, 10));
  }
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  std::printf("plain_page_load_ms %.0f\n", sorted[sorted.size() / 2]);
  std::printf("plain_page_longest_frame_ms %.0f\n", *std::max_element(longest.begin(), longest.end()));
  std::printf("plain_page_rows %ld\n", rows);
  std::printf("plain_page_reader_chunks %ld (the largest %ld characters)\n", chunks, largest);
  std::printf("plain_page_rounds [");
  for (size_t i = 0; i < ms.size(); ++i) std::printf("%s[%.0f,%.0f]", i ? "," : "", ms[i], longest[i]);
  std::printf("]\n");
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_aggregation_plain_page FILE COLUMNS [rounds]\n");
    return 2;
  }
  g_file = argv[1];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  g_page = kPage;
  g_page.replace(g_page.find("KEEP"), 4, std::string("[") + argv[2] + "]");
  g_page.replace(g_page.find("ROUNDS"), 6, std::to_string(rounds));

  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  // The aggregation view's size.
  WebKitWebView* view = bare_page_window(1200, 800, {{"done", G_CALLBACK(done)}});
  webkit_web_view_load_uri(view, "floor://export/page");
  gtk_main();
  return 0;
}
