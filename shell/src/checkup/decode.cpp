#include "checkup/decode.h"

#include <cstddef>
#include <cstdint>
#include <array>
#include <cstring>

namespace vq::text {
namespace {

#include "checkup/jis0208_table.inc"

constexpr char32_t kReplacement = 0xFFFD;

// A character below U+10000 as its UTF-8 bytes, first byte lowest, and their count in the top
// byte: a mapped double-byte character is written without working out its UTF-8 each time.
constexpr std::uint32_t packed_utf8(char32_t cp) {
  if (cp < 0x80) return cp | 1u << 24;
  if (cp < 0x800) return (0xC0 | cp >> 6) | (0x80 | (cp & 0x3F)) << 8 | 2u << 24;
  return (0xE0 | cp >> 12) | (0x80 | ((cp >> 6) & 0x3F)) << 8 | (0x80 | (cp & 0x3F)) << 16 | 3u << 24;
}

// Each double-byte pointer's character as packed_utf8, 0 where it has none; the user-defined area
// maps to the private-use characters from U+E000.
constexpr auto kJis0208Utf8 = [] {
  std::array<std::uint32_t, kJis0208Pointers> t{};
  for (std::size_t pointer = 0; pointer < kJis0208Pointers; ++pointer) {
    if (pointer >= 8836 && pointer <= 10715) {
      t[pointer] = packed_utf8(0xE000 - 8836 + static_cast<char32_t>(pointer));
    } else if (kJis0208[pointer] != 0) {
      t[pointer] = packed_utf8(kJis0208[pointer]);
    }
  }
  return t;
}();

// Collects UTF-8 in a fixed buffer and appends it in blocks: far cheaper than growing the string
// one code point at a time on a 50 MB export.
class Utf8Out {
 public:
  explicit Utf8Out(std::string& out) : out_(out) {}
  Utf8Out(const Utf8Out&) = delete;
  Utf8Out& operator=(const Utf8Out&) = delete;
  ~Utf8Out() { flush(); }

  void put(char32_t cp) {
    if (len_ > kCap - 4) flush();
    char* p = buf_ + len_;
    if (cp < 0x80) {
      p[0] = static_cast<char>(cp);
      len_ += 1;
    } else if (cp < 0x800) {
      p[0] = static_cast<char>(0xC0 | (cp >> 6));
      p[1] = static_cast<char>(0x80 | (cp & 0x3F));
      len_ += 2;
    } else if (cp < 0x10000) {
      p[0] = static_cast<char>(0xE0 | (cp >> 12));
      p[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      p[2] = static_cast<char>(0x80 | (cp & 0x3F));
      len_ += 3;
    } else {
      p[0] = static_cast<char>(0xF0 | (cp >> 18));
      p[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      p[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      p[3] = static_cast<char>(0x80 | (cp & 0x3F));
      len_ += 4;
    }
  }

  void put_packed(std::uint32_t packed) {
    if (len_ > kCap - 4) flush();
    char* p = buf_ + len_;
    p[0] = static_cast<char>(packed & 0xFF);
    p[1] = static_cast<char>((packed >> 8) & 0xFF);
    p[2] = static_cast<char>((packed >> 16) & 0xFF);
    len_ += packed >> 24;
  }

  // Bytes that are already UTF-8 (ASCII runs).
  void put_bytes(const unsigned char* p, std::size_t n) {
    if (n <= kCap - len_) {
      std::memcpy(buf_ + len_, p, n);
      len_ += n;
      return;
    }
    flush();
    out_.append(reinterpret_cast<const char*>(p), n);
  }

  void flush() {
    out_.append(buf_, len_);
    len_ = 0;
  }

 private:
  static constexpr std::size_t kCap = 8192;
  std::string& out_;
  char buf_[kCap];
  std::size_t len_ = 0;
};

// Length of the run of ASCII bytes at p, eight at a time where possible.
std::size_t ascii_run(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  while (i + 8 <= n) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Shared by the validator and the lossy decoder: the Standard's UTF-8 decoder step by step.
// Returns the length of the well-formed sequence at p[0], or 0 with `bad` set to the number of
// bytes that form one maximal invalid subpart (at least 1).
std::size_t utf8_sequence(const unsigned char* p, std::size_t n, char32_t& cp, std::size_t& bad) {
  const unsigned char b = p[0];
  std::size_t needed;
  unsigned char lower = 0x80, upper = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    needed = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    if (b == 0xE0) lower = 0xA0;
    if (b == 0xED) upper = 0x9F;
    needed = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    if (b == 0xF0) lower = 0x90;
    if (b == 0xF4) upper = 0x8F;
    needed = 3;
    cp = b & 0x07;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t seen = 1; seen <= needed; ++seen) {
    // Cut off at the end, or a byte out of range: the bytes so far are one error and the
    // offending byte (if any) is read again as the start of something new.
    if (seen >= n || p[seen] < lower || p[seen] > upper) {
      bad = seen;
      return 0;
    }
    cp = (cp << 6) | (p[seen] & 0x3F);
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

// Fields are mostly ASCII (numbers, dates, codes): their leading ASCII goes straight in, past the
// decoder's buffer. Answers how many bytes it took.
std::size_t append_ascii_prefix(std::string& result, std::string_view bytes) {
  const std::size_t i = ascii_run(bytes_of(bytes), bytes.size());
  result.append(bytes.substr(0, i));
  return i;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  const unsigned char* p = bytes_of(bytes);
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      i += ascii_run(p + i, n - i);
      continue;
    }
    char32_t cp;
    std::size_t bad;
    const std::size_t len = utf8_sequence(p + i, n - i, cp, bad);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size());
  append_utf8_lossy(result, bytes);
  return result;
}

void append_utf8_lossy(std::string& result, std::string_view bytes) {
  const unsigned char* p = bytes_of(bytes);
  const std::size_t n = bytes.size();
  std::size_t i = append_ascii_prefix(result, bytes);
  if (i == n) return;
  Utf8Out out(result);
  while (i < n) {
    if (p[i] < 0x80) {
      const std::size_t run = ascii_run(p + i, n - i);
      out.put_bytes(p + i, run);
      i += run;
      continue;
    }
    char32_t cp;
    std::size_t bad;
    const std::size_t len = utf8_sequence(p + i, n - i, cp, bad);
    if (len == 0) {
      out.put(kReplacement);
      i += bad;
    } else {
      out.put_bytes(p + i, len);
      i += len;
    }
  }
  out.flush();
}

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string result;
  result.reserve(bytes.size() + bytes.size() / 2);
  Utf8Out out(result);
  const unsigned char* p = bytes_of(bytes);
  const std::size_t n = bytes.size();
  char32_t lead_surrogate = 0;
  std::size_t i = 0;
  for (; i + 1 < n; i += 2) {
    const char32_t unit = big_endian ? (char32_t{p[i]} << 8 | p[i + 1]) : (char32_t{p[i + 1]} << 8 | p[i]);
    if (lead_surrogate != 0) {
      const char32_t lead = lead_surrogate;
      lead_surrogate = 0;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        out.put(0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
        continue;
      }
      // Unpaired lead: one error, then this unit is taken on its own.
      out.put(kReplacement);
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      lead_surrogate = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out.put(kReplacement);
    } else {
      out.put(unit);
    }
  }
  // An odd last byte and a pending lead surrogate together are still one error.
  if (i < n || lead_surrogate != 0) out.put(kReplacement);
  out.flush();
  return result;
}

std::string decode_shift_jis(std::string_view bytes) {
  std::string result;
  result.reserve(bytes.size() + bytes.size() / 2);
  append_shift_jis(result, bytes);
  return result;
}

void append_shift_jis(std::string& result, std::string_view bytes) {
  // No byte ends the field: the whole of it.
  static constexpr FieldEnds kNone = field_ends_at("");
  append_shift_jis_until(result, bytes, 0, kNone);
}

std::size_t append_shift_jis_until(std::string& result, std::string_view text, std::size_t from,
                                   const FieldEnds& ends) {
  const unsigned char* p = bytes_of(text);
  const std::size_t n = text.size();
  std::size_t i = from;
  // Fields are mostly ASCII (numbers, dates, codes): their leading ASCII goes straight in, past the
  // decoder's buffer.
  while (i < n && ends[p[i]] == kFieldByte) ++i;
  result.append(text.substr(from, i - from));
  if (i == n || ends[p[i]] == kFieldEnd) return i;
  Utf8Out out(result);
  while (i < n) {
    const unsigned char b = p[i];
    if (b < 0x80) {
      if (ends[b] == kFieldEnd) break;
      const std::size_t run = i;
      while (++i < n && ends[p[i]] == kFieldByte) {
      }
      out.put_bytes(p + run, i - run);
      continue;
    }
    if (b == 0x80) {
      out.put(0x80);
      ++i;
      continue;
    }
    if (b >= 0xA1 && b <= 0xDF) {  // half-width katakana
      out.put_packed(packed_utf8(0xFF61 - 0xA1 + b));
      ++i;
      continue;
    }
    if ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) {
      if (i + 1 == n) {  // lead byte cut off at the end
        out.put(kReplacement);
        ++i;
        continue;
      }
      const unsigned char t = p[i + 1];
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
        const std::size_t pointer =
            std::size_t(b - (b < 0xA0 ? 0x81 : 0xC1)) * 188 + t - (t < 0x7F ? 0x40 : 0x41);
        if (const std::uint32_t packed = kJis0208Utf8[pointer]; packed != 0) {
          out.put_packed(packed);
          i += 2;
          continue;
        }
      }
      // No mapping. An ASCII trail byte is not swallowed: it is read again as itself, and may
      // end the field (a lead byte just before the field's end is cut off there).
      out.put(kReplacement);
      i += t < 0x80 ? 1 : 2;
      continue;
    }
    out.put(kReplacement);  // 0xA0, 0xFD..0xFF
    ++i;
  }
  out.flush();
  return i;
}

}  // namespace vq::text
