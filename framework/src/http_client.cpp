#include "http_client.h"
#include "ascii_case.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "vq/framework/base64.h"
#include "vq/framework/os/curl.h"
#include "vq/framework/os/private_files.h"
#include "vq/framework/os/system_proxy.h"
#include "vq/framework/os/utf8_path.h"

namespace vq {
namespace {

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

using Clock = std::chrono::steady_clock;

std::string duration_text(std::chrono::milliseconds d) {
  auto ms = d.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

struct Transfer {
  uint64_t id = 0;
  std::string owner;
  HttpRequest request;
  std::atomic<bool> cancelled{false};  // set with `mu` held, so that `room` waiters see it

  std::mutex mu;
  std::condition_variable room;  // the page took bytes, or the transfer was cancelled
  Clock::time_point last_bytes = Clock::now();  // last byte either way; the idle time-out's clock
  curl_off_t moved = -1;                        // bytes up and down at the last progress call
  // An event stream's keep-alive comments are not the server writing: only bytes of its events
  // move the idle clock, so a stream that sends nothing but comments still ends.
  bool event_stream = false;
  SseLineState sse_lines;
  bool went_silent = false;
  bool following = false;  // this answer is a redirect the client follows: not the page's
  // headers
  bool head_ready = false;
  int status = 0;
  std::string status_text;
  std::string final_url;
  std::vector<std::pair<std::string, std::string>> headers;
  // body
  std::string pending;
  bool finished = false;
  std::optional<std::string> error;
  Responder send_waiter;
  bool has_send_waiter = false;
  Responder read_waiter;
  bool has_read_waiter = false;
  bool spent = false;  // the page got its last answer (failure or the body's end): forget it
};

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

// Scheme, host and port (the scheme's default when none is written) of an absolute address.
std::optional<Origin> origin_of(const std::string& url) {
  CURLU* u = curl::api().url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (curl::api().url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl::api().url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl::api().url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl::api().url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
      out = Origin{ascii_lower(scheme), ascii_lower(host), port};
    curl::api().free(scheme);
    curl::api().free(host);
    curl::api().free(port);
  }
  curl::api().url_cleanup(u);
  return out;
}

bool header_named(const std::pair<std::string, std::string>& h, std::initializer_list<std::string_view> names) {
  const std::string key = ascii_lower(h.first);
  return std::find(names.begin(), names.end(), key) != names.end();
}

// RFC 9110 token characters, which method and header names are made of.
bool is_token(std::string_view s) {
  static constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && kMarks.find(static_cast<char>(c)) == std::string_view::npos) return false;
  return true;
}

}  // namespace

std::string request_refusal(const HttpRequest& request) {
  if (!is_token(request.method)) return "要求の種類（メソッド）に使えない文字があるため、送信しませんでした";
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name)) return "ヘッダー名に使えない文字があるため、送信しませんでした";
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7f) return "ヘッダーの値に制御文字があるため、送信しませんでした";
    const std::string key = ascii_lower(name);
    if (key == "host" || key == "content-length" || key == "transfer-encoding" || key == "connection")
      return name + " ヘッダーはページから指定できないため、送信しませんでした";
  }
  return {};
}

bool sse_event_bytes(SseLineState& state, std::string_view chunk) {
  bool found = false;
  for (char c : chunk) {
    if (c == '\n' || c == '\r') {
      state.at_line_start = true;
      continue;
    }
    if (state.at_line_start) {
      state.in_comment = c == ':';
      state.at_line_start = false;
    }
    if (!state.in_comment) found = true;
  }
  return found;
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectStep follow_redirect(const HttpRequest& request, long status, const std::string& location) {
  RedirectStep step;
  const auto from = origin_of(request.url);
  const auto to = origin_of(location);
  if (!from || !to || (to->scheme != "http" && to->scheme != "https")) {
    step.refused = "転送先のアドレスが正しくないため、接続を中止しました";
    return step;
  }
  if (from->scheme == "https" && to->scheme == "http") {
    step.refused = "暗号化された接続 (https) から暗号化されない接続 (http) への転送のため、接続を中止しました";
    return step;
  }
  HttpRequest next = request;
  next.url = location;
  if ((status == 303 && request.method != "HEAD") || ((status == 301 || status == 302) && request.method == "POST")) {
    next.method = "GET";
    next.body.clear();
    std::erase_if(next.headers, [](const auto& h) {
      return header_named(h, {"content-type", "content-length", "content-encoding", "content-language",
                              "content-location"});
    });
  }
  if (*from != *to) {
    if (!next.body.empty()) {
      step.refused = "別のサーバーへの転送のため、送信内容を送らずに接続を中止しました";
      return step;
    }
    std::erase_if(next.headers,
                  [](const auto& h) { return header_named(h, {"authorization", "proxy-authorization", "cookie"}); });
  }
  step.followed = true;
  step.next = std::move(next);
  return step;
}

struct HttpClient::Impl {
  HttpClientOptions options;
  std::atomic<std::size_t> running{0};
  std::filesystem::path cookie_file;
  std::string cookie_file_utf8;  // as libcurl takes file names (on Windows: its Unicode build)
  CURLSH* share = nullptr;
  std::once_flag curl_started;
  std::mutex share_locks[CURL_LOCK_DATA_LAST];
  std::mutex jar_mu;
  std::mutex mu;
  std::map<uint64_t, std::shared_ptr<Transfer>> transfers;
  std::atomic<uint64_t> next_id{1};

  struct Ctx {
    Impl* impl;
    Transfer* t;
    CURL* h;
  };

  static void lock_cb(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Impl*>(user)->share_locks[data].lock();
  }
  static void unlock_cb(CURL*, curl_lock_data data, void* user) { static_cast<Impl*>(user)->share_locks[data].unlock(); }

  std::shared_ptr<Transfer> find(uint64_t rid) {
    std::lock_guard lk(mu);
    auto it = transfers.find(rid);
    return it == transfers.end() ? nullptr : it->second;
  }
  void forget(uint64_t rid) {
    std::lock_guard lk(mu);
    transfers.erase(rid);
  }

  // Leaves `respond` as the transfer's waiter of one kind and answers it if it can be now; a
  // transfer that is spent by that answer is forgotten.
  void park(uint64_t rid, Responder respond, Responder Transfer::*waiter, bool Transfer::*waiting) {
    auto t = find(rid);
    if (!t) return respond(CommandResult::failure("unknown request id"));
    bool spent = false;
    {
      std::lock_guard lk(t->mu);
      (*t).*waiter = std::move(respond);
      (*t).*waiting = true;
      wake(*t);
      spent = t->spent;
    }
    if (spent) forget(rid);
  }

  void flush_cookies(CURL* h) {
    std::lock_guard lk(jar_mu);
    // Session cookies: folder and file are the user's alone, and the file exists before curl
    // writes it, since curl gives its replacement the mode of the file it replaces.
    os::ensure_private_dir(cookie_file.parent_path());
    os::ensure_private_file(cookie_file);
    curl::api().easy_setopt(h, CURLOPT_COOKIEJAR, cookie_file_utf8.c_str());
    curl::api().easy_setopt(h, CURLOPT_COOKIELIST, "FLUSH");
  }

  // Answers whatever waiter can be answered now. Called with t.mu held.
  void wake(Transfer& t) const {
    if (t.has_send_waiter && (t.head_ready || t.error || t.finished)) {
      t.has_send_waiter = false;
      if (t.head_ready) {
        nlohmann::json h = nlohmann::json::array();
        for (auto& [k, v] : t.headers) h.push_back({k, v});
        t.send_waiter(CommandResult::success(
            {{"status", t.status}, {"statusText", t.status_text}, {"url", t.final_url}, {"headers", h}}));
      } else {
        t.send_waiter(CommandResult::failure(t.error.value_or("connection closed")));
        t.spent = true;
      }
    }
    if (t.has_read_waiter && (!t.pending.empty() || t.finished)) {
      t.has_read_waiter = false;
      if (t.pending.empty() && t.error) {
        t.read_waiter(CommandResult::failure(*t.error));
        t.spent = true;
      } else {
        std::size_t n = std::min(t.pending.size(), options.chunk_bytes);
        std::string_view data(t.pending.data(), n);
        bool done = t.finished && !t.error && n == t.pending.size();
        t.read_waiter(CommandResult::success({{"data", base64::encode(data)}, {"done", done}}));
        t.pending.erase(0, n);
        t.room.notify_all();
        t.spent = done;
      }
    }
  }

  // Ends the transfer for the page: pending answers get `why`, unread bytes are freed, and the
  // transfer thread stops at its next callback.
  void end(Transfer& t, const std::string& why) {
    {
      std::lock_guard lk(t.mu);
      t.cancelled = true;
      if (!t.error) t.error = why;
      t.finished = true;
      std::string().swap(t.pending);
      wake(t);
      t.room.notify_all();
    }
    forget(t.id);
  }

  static size_t on_header(char* buf, size_t size, size_t n, void* user) {
    auto* ctx = static_cast<Ctx*>(user);
    Transfer* t = ctx->t;
    std::string line(buf, size * n);
    std::lock_guard lk(t->mu);
    t->last_bytes = Clock::now();
    if (t->head_ready) return size * n;  // trailers
    if (line.rfind("HTTP/", 0) == 0) {
      t->headers.clear();
      auto sp1 = line.find(' ');
      auto sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
      t->status_text = sp2 == std::string::npos ? "" : trim(line.substr(sp2 + 1));
    } else if (line == "\r\n" || line == "\n") {
      // End of one header block; it is the final one unless curl is about to follow a redirect
      // or this was an interim 1xx answer. Answering here lets streamed answers start at once.
      long code = 0;
      curl::api().easy_getinfo(ctx->h, CURLINFO_RESPONSE_CODE, &code);
      bool interim = code >= 100 && code < 200;
      bool redirect = false;
      if (is_redirect_status(code))
        for (auto& [k, v] : t->headers)
          if (k == "location") redirect = true;
      t->following = redirect;
      if (!interim && !redirect) {
        mark_head(*t, ctx->h);
        ctx->impl->wake(*t);
      }
      return size * n;
    } else if (auto colon = line.find(':'); colon != std::string::npos) {
      std::string key = line.substr(0, colon);
      for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      t->headers.emplace_back(key, trim(line.substr(colon + 1)));
    }
    return size * n;
  }

  static void mark_head(Transfer& t, CURL* h) {
    if (t.head_ready) return;
    long code = 0;
    curl::api().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    char* url = nullptr;
    curl::api().easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
    t.status = static_cast<int>(code);
    t.final_url = url ? url : t.request.url;
    for (auto& [k, v] : t.headers)
      if (k == "content-type") t.event_stream = ascii_lower(v).rfind("text/event-stream", 0) == 0;
    t.head_ready = true;
  }

  // Holds the transfer thread while the page has not taken what is buffered: curl then reads
  // nothing more from the socket and the server is held back by TCP flow control.
  static size_t on_body(char* buf, size_t size, size_t n, void* user) {
    auto* ctx = static_cast<Ctx*>(user);
    Transfer& t = *ctx->t;
    std::unique_lock lk(t.mu);
    if (t.following) return t.cancelled ? 0 : size * n;  // a redirect's own body is nobody's
    mark_head(t, ctx->h);
    t.room.wait(lk, [&] { return t.cancelled || t.pending.size() < ctx->impl->options.buffer_bytes; });
    if (t.cancelled) return 0;
    t.pending.append(buf, size * n);
    if (!t.event_stream || sse_event_bytes(t.sse_lines, std::string_view(buf, size * n))) t.last_bytes = Clock::now();
    ctx->impl->wake(t);
    return size * n;
  }

  // Also the idle clock: curl calls it about once a second while nothing moves.
  static int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* ctx = static_cast<Ctx*>(user);
    Transfer& t = *ctx->t;
    if (t.cancelled) return 1;
    std::lock_guard lk(t.mu);
    auto now = Clock::now();
    // An event stream's body is judged by its events, in `on_body`.
    const curl_off_t moved = t.event_stream ? ulnow : dlnow + ulnow;
    if (moved != t.moved) {
      t.moved = moved;
      t.last_bytes = now;
    } else if (now - t.last_bytes >= ctx->impl->options.idle_timeout) {
      t.went_silent = true;
      return 1;
    }
    return 0;
  }

  // On the first request: the shared jar and the persisted cookies are set up then, before any
  // transfer uses them.
  void start_curl() {
    std::call_once(curl_started, [this] {
      curl::api().global_init(CURL_GLOBAL_DEFAULT);
      share = curl::api().share_init();
      curl::api().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
      curl::api().share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
      curl::api().share_setopt(share, CURLSHOPT_LOCKFUNC, &Impl::lock_cb);
      curl::api().share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock_cb);
      curl::api().share_setopt(share, CURLSHOPT_USERDATA, this);
      // Load the persisted jar once into the shared cookie store.
      if (CURL* h = curl::api().easy_init()) {
        curl::api().easy_setopt(h, CURLOPT_SHARE, share);
        curl::api().easy_setopt(h, CURLOPT_COOKIEFILE, cookie_file_utf8.c_str());
        curl::api().easy_setopt(h, CURLOPT_COOKIELIST, "RELOAD");
        curl::api().easy_cleanup(h);
      }
    });
  }

  // Sets the handle up for `r` (one step of a transfer: the first request or a redirect's) and
  // returns the header list, which must live until the step is done.
  curl_slist* prepare(CURL* h, const HttpRequest& r) const {
    curl_slist* hdrs = nullptr;
    bool has_ua = false;
    for (auto& [k, v] : r.headers) {
      std::string line = k + ": " + v;
      if (v.empty()) line = k + ";";  // curl's form for an empty header value
      hdrs = curl::api().slist_append(hdrs, line.c_str());
      if (ascii_lower(k) == "user-agent") has_ua = true;
    }
    hdrs = curl::api().slist_append(hdrs, "Expect:");  // no 100-continue round trip
    curl::api().easy_setopt(h, CURLOPT_URL, r.url.c_str());
    // The system's proxy for this step's address (on Windows; libcurl's own choice elsewhere).
    if (auto proxy = os::system_proxy_for(r.url)) curl::api().easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
    // Back to a plain GET first, so that nothing of an earlier step's method or body stays.
    curl::api().easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl::api().easy_setopt(h, CURLOPT_NOBODY, r.method == "HEAD" ? 1L : 0L);
    if (!r.body.empty()) {
      curl::api().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
      curl::api().easy_setopt(h, CURLOPT_POSTFIELDS, r.body.data());
    }
    curl::api().easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl::api().easy_setopt(h, CURLOPT_HTTPHEADER, hdrs);
    curl::api().easy_setopt(h, CURLOPT_USERAGENT, !has_ua && !options.user_agent.empty() ? options.user_agent.c_str() : nullptr);
    return hdrs;
  }

  void run(std::shared_ptr<Transfer> t) {
    start_curl();
    CURL* h = curl::api().easy_init();
    if (!h) {
      std::lock_guard lk(t->mu);
      t->error = "HTTP client unavailable";
      t->finished = true;
      wake(*t);
      return;
    }
    Ctx body_ctx{this, t.get(), h};
    curl::api().easy_setopt(h, CURLOPT_SHARE, share);
    curl::api().easy_setopt(h, CURLOPT_COOKIEFILE, "");  // enable the cookie engine on the shared jar
    // Redirects are followed here, one by one, so that each step is checked (follow_redirect).
    curl::api().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl::api().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl::api().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever curl can decode
    curl::api().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl::api().easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
    curl::api().easy_setopt(h, CURLOPT_HEADERFUNCTION, &Impl::on_header);
    curl::api().easy_setopt(h, CURLOPT_HEADERDATA, &body_ctx);
    curl::api().easy_setopt(h, CURLOPT_WRITEFUNCTION, &Impl::on_body);
    curl::api().easy_setopt(h, CURLOPT_WRITEDATA, &body_ctx);
    curl::api().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl::api().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Impl::on_progress);
    curl::api().easy_setopt(h, CURLOPT_XFERINFODATA, &body_ctx);
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl::api().easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);

    HttpRequest request = t->request;  // as it goes to this step's address
    curl_slist* hdrs = nullptr;
    CURLcode rc = CURLE_OK;
    std::string refused;
    for (int redirects = 0;; ++redirects) {
      curl::api().slist_free_all(hdrs);
      hdrs = prepare(h, request);
      errbuf[0] = 0;
      rc = curl::api().easy_perform(h);
      if (rc != CURLE_OK) break;
      {
        std::lock_guard lk(t->mu);
        if (!t->following) break;
        t->following = false;
      }
      long code = 0;
      char* location = nullptr;
      curl::api().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
      curl::api().easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
      if (redirects == kMaxRedirects) {
        refused = "転送が多すぎるため、接続を中止しました";
        break;
      }
      RedirectStep step = follow_redirect(request, code, location ? location : "");
      if (!step.followed) {
        refused = std::move(step.refused);
        break;
      }
      request = std::move(step.next);
    }
    bool spent = false;
    {
      std::lock_guard lk(t->mu);
      if (!refused.empty()) {
        if (!t->error) t->error = std::move(refused);
      } else if (rc == CURLE_OK) {
        mark_head(*t, h);
      } else if (!t->error) {
        t->error = t->cancelled     ? std::string("request cancelled")
                   : t->went_silent ? "the server sent nothing for " + duration_text(options.idle_timeout)
                                    : std::string(errbuf[0] ? errbuf : curl::api().easy_strerror(rc));
      }
      t->finished = true;
      wake(*t);
      spent = t->spent;
    }
    if (spent) forget(t->id);
    flush_cookies(h);
    curl::api().slist_free_all(hdrs);
    curl::api().easy_cleanup(h);
  }
};

HttpClient::HttpClient(std::filesystem::path cookie_file, HttpClientOptions options)
    : impl_(std::make_shared<Impl>()) {
  impl_->options = options;
  if (sodium_init() < 0) std::fprintf(stderr, "[http] libsodium init failed\n");
  impl_->cookie_file = std::move(cookie_file);
  impl_->cookie_file_utf8 = os::utf8_from_path(impl_->cookie_file);
}

HttpClient::~HttpClient() {
  std::vector<std::shared_ptr<Transfer>> all;
  {
    std::lock_guard lk(impl_->mu);
    for (auto& [id, t] : impl_->transfers) all.push_back(t);
  }
  for (auto& t : all) impl_->end(*t, "request cancelled");
  // Transfer threads hold the Impl alive; the share handle is released with it.
}

uint64_t HttpClient::start(HttpRequest request, std::string owner) {
  auto t = std::make_shared<Transfer>();
  t->id = impl_->next_id++;
  t->owner = std::move(owner);
  t->request = std::move(request);
  {
    std::lock_guard lk(impl_->mu);
    impl_->transfers[t->id] = t;
  }
  ++impl_->running;
  std::thread([impl = impl_, t] {
    impl->run(t);
    --impl->running;
  }).detach();
  return t->id;
}

void HttpClient::send(uint64_t rid, Responder respond) {
  impl_->park(rid, std::move(respond), &Transfer::send_waiter, &Transfer::has_send_waiter);
}

void HttpClient::read_body(uint64_t rid, Responder respond) {
  // Ended (cancelled, or read to its end): an error, so that a cut body never reads as whole.
  impl_->park(rid, std::move(respond), &Transfer::read_waiter, &Transfer::has_read_waiter);
}

void HttpClient::cancel(uint64_t rid) {
  if (auto t = impl_->find(rid)) impl_->end(*t, "request cancelled");
}

void HttpClient::cancel_owner(std::string_view owner) {
  std::vector<std::shared_ptr<Transfer>> theirs;
  {
    std::lock_guard lk(impl_->mu);
    for (auto& [id, t] : impl_->transfers)
      if (t->owner == owner) theirs.push_back(t);
  }
  for (auto& t : theirs) impl_->end(*t, "request cancelled");
}

std::size_t HttpClient::running() const { return impl_->running.load(); }

std::size_t HttpClient::buffered_bytes() const {
  std::vector<std::shared_ptr<Transfer>> all;
  {
    std::lock_guard lk(impl_->mu);
    for (auto& [id, t] : impl_->transfers) all.push_back(t);
  }
  std::size_t n = 0;
  for (auto& t : all) {
    std::lock_guard lk(t->mu);
    n += t->pending.size();
  }
  return n;
}

}  // namespace vq
