// The HID seam over hidapi (hidraw back end).
#include <hidapi/hidapi.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "speechmike/hid.h"

namespace vq::speechmike {
namespace {

// Why a device node could not be opened, as errno (0 when it is readable and writable). Windows
// device paths are no files to ask: hidapi's own text says it all there.
int access_error_of(const std::string& path) {
#ifdef _WIN32
  return 0;
#else
  return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
#endif
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool valid_scalar(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// A device string as UTF-8; "" when any character is not a Unicode scalar value.
std::string strict_utf8(const wchar_t* s) {
  std::string out;
  if (!s) return out;
  for (; *s; ++s) {
    char32_t c = static_cast<char32_t>(*s);
    if (!valid_scalar(c)) return {};
    append_utf8(out, c);
  }
  return out;
}

// An error message as UTF-8, odd characters replaced.
std::string lenient_utf8(const wchar_t* s) {
  std::string out;
  for (; *s; ++s) {
    char32_t c = static_cast<char32_t>(*s);
    append_utf8(out, valid_scalar(c) ? c : U'\uFFFD');
  }
  return out;
}

std::string error_text(hid_device* dev) {
  const wchar_t* e = hid_error(dev);
  if (!e || !*e) return "hidapi error: (could not get error message)";
  return "hidapi error: " + lenient_utf8(e);
}

class HidapiDevice final : public HidDevice {
 public:
  explicit HidapiDevice(hid_device* dev) : dev_(dev) {}
  ~HidapiDevice() override { close(); }

  std::string set_nonblocking(bool on) override {
    if (!dev_) return "hidapi error: device closed";
    if (hid_set_nonblocking(dev_, on ? 1 : 0) != 0)
      return std::string("Can not set blocking mode to '") + (on ? "not blocking" : "blocking") + "'";
    return {};
  }
  int read_timeout(std::span<uint8_t> buf, int timeout_ms, std::string& error) override {
    if (!dev_) {
      error = "hidapi error: device closed";
      return -1;
    }
    int n = hid_read_timeout(dev_, buf.data(), buf.size(), timeout_ms);
    if (n < 0) error = error_text(dev_);
    return n;
  }
  std::string write(std::span<const uint8_t> data) override {
    if (!dev_) return "hidapi error: device closed";
    if (hid_write(dev_, data.data(), data.size()) < 0) return error_text(dev_);
    return {};
  }
  void close() override {
    if (dev_) hid_close(dev_);
    dev_ = nullptr;
  }

 private:
  hid_device* dev_;
};

class HidapiLayer final : public Hid {
 public:
  std::string init() override {
    if (initialised_) return {};
    if (hid_init() != 0) return "Failed to initialize hidapi";
    initialised_ = true;
    return {};
  }
  Query<std::vector<HidInterface>> enumerate() override {
    if (auto err = init(); !err.empty()) return Query<std::vector<HidInterface>>::fail(err);
    std::vector<HidInterface> list;
    // A null list means no interface at all, which is not a failure.
    hid_device_info* all = hid_enumerate(0, 0);
    for (hid_device_info* d = all; d; d = d->next) {
      HidInterface i;
      i.path = d->path ? d->path : "";
      i.vendor_id = d->vendor_id;
      i.product_id = d->product_id;
      i.serial = strict_utf8(d->serial_number);
      i.usage_page = d->usage_page;
      i.usage = d->usage;
      list.push_back(std::move(i));
    }
    hid_free_enumeration(all);
    return Query<std::vector<HidInterface>>::ok(std::move(list));
  }
  Query<std::shared_ptr<HidDevice>> open_path(const std::string& path) override {
    if (auto err = init(); !err.empty()) return Query<std::shared_ptr<HidDevice>>::fail(err);
    hid_device* dev = hid_open_path(path.c_str());
    // The cause of a failed open is hidapi's global error text, read before anyone else can
    // change it (the caller holds the serialising lock).
    if (!dev) {
      std::string hidapi_error = error_text(nullptr);
      int access_error = access_error_of(path);
      std::fprintf(stderr, "[speechmike] cannot open %s: %s (%s)\n", path.c_str(), hidapi_error.c_str(),
                   std::strerror(access_error));
      return Query<std::shared_ptr<HidDevice>>::fail(open_failure_cause(path, hidapi_error, access_error));
    }
    return Query<std::shared_ptr<HidDevice>>::ok(std::make_shared<HidapiDevice>(dev));
  }

 private:
  bool initialised_ = false;
};

}  // namespace

std::string open_failure_cause(const std::string& path, const std::string& hidapi_error, int access_error) {
  if (access_error != EACCES && access_error != EPERM) return hidapi_error;
  // The doctor reads this in the settings window; hidapi's own text goes to the log.
  return "このユーザーには " + path + " を読み書きする権限がありません。udev ルール " + kSpeechMikeUdevRule +
         " がログイン中のユーザーにこの権限を与えます。管理者が scripts/install-deps.sh を root で実行してから、"
         "デバイスを挿し直してください。";
}

Hid& system_hid() {
  static HidapiLayer raw;
  static SerialisedHid serialised(raw);
  return serialised;
}

}  // namespace vq::speechmike
