/*
 * Downloads over HTTPS one request at a time and follows redirects itself, so each new address
 * passes the same checks as the first. fetch() takes an address's origin, has the policy build the
 * headers for it, and runs one GET through the transport; a redirect's Location is resolved and
 * the loop starts again. CurlTransport::get gives libcurl's callbacks a Transfer on its own stack,
 * which gathers the head and passes it on before the body. A sink that wants to stop makes its
 * callback return a short count, and get() then tells that apart from a real failure.
 */
#include "updater/http.h"


#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include "vq/config/build_settings.h"
#include "vq/framework/os/curl.h"
#include "vq/framework/os/system_proxy.h"

namespace vq::updater {
namespace {

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 0x7F can be.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive with their line ending, so the blank line that ends a head ("\r\n") trims
  // to empty; on_header relies on this.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

struct UrlDeleter {
  void operator()(CURLU* u) const { curl::api().url_cleanup(u); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Empty when the part is missing or cannot be read. libcurl allocates the text, so it is copied
// and then released with libcurl's own free.
std::optional<std::string> url_part(CURLU* u, CURLUPart part, unsigned flags = 0) {
  char* out = nullptr;
  if (curl::api().url_get(u, part, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl::api().free(out);
  return s;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl::api().global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one GET, shared by get() and both callbacks. The sinks are borrowed pointers and must
// outlive easy_perform.
struct Transfer {
  const HeadSink* on_head = nullptr;
  const ChunkSink* on_chunk = nullptr;
  CURL* curl = nullptr;
  HttpHead head;
  bool head_done = false;
  bool stopped = false;
  std::string sink_error;

  // The head goes out once, before any body; false when the sink wants no more.
  bool deliver_head() {
    // Later calls repeat the first answer, so a refused head stays refused.
    if (head_done) return !stopped;
    head_done = true;
    curl::api().easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &head.status);
    if (!(*on_head)(head)) stopped = true;
    return !stopped;
  }
};

void add_value(std::optional<std::string>& slot, std::string_view value) {
  // A repeated header reads as the list of its values, which no size parses from.
  slot = slot ? *slot + ", " + std::string(value) : std::string(value);
}

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string_view line(data, len);
  std::string_view content = trim(line);
  if (line.substr(0, 5) == "HTTP/") {
    // Dropping the earlier fields keeps an interim response's headers out of the final head.
    t->head = {};  // a new response (after an interim 1xx)
    return len;
  }
  // The blank line ends a head. An interim 1xx is passed over, since the final response is still
  // to come; otherwise the sink sees the head here, even if no body follows.
  if (content.empty()) {
    long code = 0;
    curl::api().easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code <= 199) return len;
    return t->deliver_head() ? len : 0;
  }
  auto colon = content.find(':');
  if (colon == std::string_view::npos) return len;
  std::string_view name = trim(content.substr(0, colon));
  std::string_view value = trim(content.substr(colon + 1));
  if (iequals(name, "content-length")) add_value(t->head.content_length, value);
  // The first Location wins, while repeated Content-Length values are joined: "5" sent twice
  // becomes "5, 5".
  if (iequals(name, "location") && !t->head.location) t->head.location = std::string(value);
  return len;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Returning 0 for a non-empty chunk makes libcurl abort the transfer with a write error.
  if (!t->deliver_head()) return 0;
  std::string err = (*t->on_chunk)(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data), len));
  if (!err.empty()) {
    t->sink_error = std::move(err);
    return 0;
  }
  return len;
}

}  // namespace

std::optional<Origin> origin_of(const std::string& url) {
  UrlHandle u(curl::api().url());
  if (!u || curl::api().url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(u.get(), CURLUPART_SCHEME);
  auto host = url_part(u.get(), CURLUPART_HOST);
  // With CURLU_DEFAULT_PORT an https address without a port yields 443, so it equals the same
  // address with 443 written out.
  auto port = url_part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty() || !port) return std::nullopt;
  Origin o{lower(*scheme), lower(*host), 0};
  o.port = std::strtol(port->c_str(), nullptr, 10);
  return o;
}

std::optional<std::string> resolve_url(const std::string& base, const std::string& ref) {
  UrlHandle u(curl::api().url());
  if (!u || curl::api().url_set(u.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // Setting a URL on a handle that already holds one resolves it against that one: path /a/b with
  // reference c gives /a/c.
  if (curl::api().url_set(u.get(), CURLUPART_URL, ref.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return url_part(u.get(), CURLUPART_URL);
}

Headers RequestPolicy::headers_for(const std::string& url) const {
  Headers h;
  // The token is for the update endpoint alone: never for a host that a manifest or a redirect names.
  if (!authorization.empty()) {
    auto o = origin_of(url);
    // Scheme, host and port must all match. An address that does not parse gets no token either.
    if (o && *o == token_origin) h.emplace_back("Authorization", authorization);
  }
  h.emplace_back("Accept", accept);
  return h;
}

FetchResult fetch(HttpTransport& http, const RequestPolicy& policy, std::string url,
                  const std::function<void(const HttpHead&)>& on_head, const ChunkSink& on_chunk) {
  for (int hop = 0;; ++hop) {
    auto origin = origin_of(url);
    // Addresses stay out of the causes: a package address may carry a host's own credentials.
    if (!origin) return {"the address is not a valid URL", 0};
    // Checked on every hop, so a redirect cannot lead down to plain HTTP.
    if (origin->scheme != "https") return {"refusing to fetch an address that is not HTTPS", 0};
    HttpHead final;
    bool redirected = false;
    std::string err = http.get(
        url, policy.headers_for(url),
        [&](const HttpHead& h) {
          final = h;
          bool redirect = h.status == 301 || h.status == 302 || h.status == 303 || h.status == 307 || h.status == 308;
          if (redirect && h.location) {
            // Returning false ends this GET without reading the redirect's body; get() reports
            // that as a normal end, hence the separate flag.
            redirected = true;
            return false;
          }
          if (h.status < 200 || h.status > 299) return false;
          if (on_head) on_head(h);
          return true;
        },
        on_chunk);
    if (!err.empty()) return {err, final.status};
    // Other statuses end here too: a 404 gives an empty error with status 404, and ok() is false
    // because of the status.
    if (!redirected) return {{}, final.status};
    // Hops count from 0, so with a limit of 5 up to six requests are made, and a redirect from the
    // sixth is the error.
    if (hop >= kMaxRedirects) return {"too many redirects", final.status};
    auto next = resolve_url(url, *final.location);
    if (!next) return {"the redirect address is not a valid URL", final.status};
    url = *next;
  }
}

std::string CurlTransport::get(const std::string& url, const Headers& headers, const HeadSink& on_head,
                               const ChunkSink& on_chunk) {
  global_init();
  const curl::Api& cu = curl::api();
  std::unique_ptr<CURL, decltype(cu.easy_cleanup)> easy(cu.easy_init(), cu.easy_cleanup);
  if (!easy) return "the HTTP client could not be created";
  curl_slist* list = nullptr;
  // slist_append copies the text, so the temporary string may go at once.
  for (const auto& [name, value] : headers) list = curl::api().slist_append(list, (name + ": " + value).c_str());
  std::unique_ptr<curl_slist, decltype(cu.slist_free_all)> list_guard(list, cu.slist_free_all);

  Transfer t;
  t.on_head = &on_head;
  t.on_chunk = &on_chunk;
  t.curl = easy.get();
  // Starts empty so that the end of the function can tell whether libcurl wrote a detailed
  // message.
  char errbuf[CURL_ERROR_SIZE] = {0};
  CURL* c = easy.get();
  curl::api().easy_setopt(c, CURLOPT_URL, url.c_str());
  // The system's proxy for the address (on Windows; libcurl's own choice elsewhere).
  if (auto proxy = os::system_proxy_for(url)) curl::api().easy_setopt(c, CURLOPT_PROXY, proxy->c_str());
  curl::api().easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl::api().easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl::api().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // followed by fetch(), hop by hop
  // Holds libcurl itself to HTTPS, also when get() is called without fetch().
  curl::api().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl::api().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl::api().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!extra_ca_file_.empty()) curl::api().easy_setopt(c, CURLOPT_CAINFO, extra_ca_file_.c_str());
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
  curl::api().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl::api().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled server must not hold an install (and its guard) for ever.
  curl::api().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // Together with the limit above: less than 1 byte per second for 60 seconds ends the transfer.
  curl::api().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps a proxy's reply to CONNECT out of on_header, where its blank line would be taken for the
  // end of the head.
  curl::api().easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl::api().easy_setopt(c, CURLOPT_USERAGENT, (std::string("Velquist/") + build::kVersion).c_str());
  curl::api().easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl::api().easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl::api().easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl::api().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl::api().easy_setopt(c, CURLOPT_WRITEDATA, &t);

  CURLcode res = curl::api().easy_perform(c);
  // The order counts: a stop by either sink also shows up in res as an error, so both are looked
  // at before it. A stop asked for by the head sink is a normal end.
  if (t.stopped) return {};
  if (!t.sink_error.empty()) return t.sink_error;
  if (res != CURLE_OK) return errbuf[0] ? std::string(errbuf) : std::string(curl::api().easy_strerror(res));
  // Covers a transfer that ended well without either callback delivering the head; otherwise this
  // only repeats the earlier answer.
  if (!t.deliver_head()) return {};
  if (t.head.status == 0) return "the server sent no HTTP response";
  return {};
}

}  // namespace vq::updater
