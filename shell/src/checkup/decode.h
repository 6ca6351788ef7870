#pragma once
// Byte → text decoders of the Encoding Standard (WHATWG) that the checkup export needs.
// All of them produce UTF-8 and never fail: malformed input becomes U+FFFD exactly where the
// Standard's decoder emits an error, so the result is always valid UTF-8.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace vq::text {

// True when the bytes are UTF-8 as the Standard defines it: shortest forms only, no surrogates,
// nothing above U+10FFFF. Empty input is valid.
bool is_valid_utf8(std::string_view bytes);

// The Standard's UTF-8 decoder (no BOM handling): each maximal invalid subpart becomes one U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);
void append_utf8_lossy(std::string& out, std::string_view bytes);

// The Standard's UTF-16LE / UTF-16BE decoders (no BOM handling): an unpaired surrogate, and an odd
// last byte or a lead surrogate cut off at the end, become U+FFFD.
std::string decode_utf16(std::string_view bytes, bool big_endian);

// The Standard's Shift_JIS decoder, index-jis0208 included.
std::string decode_shift_jis(std::string_view bytes);
void append_shift_jis(std::string& out, std::string_view bytes);

// Where a field ends, byte by byte: kFieldByte for an ASCII byte of the field, kFieldEnd for one
// that ends it (only ASCII bytes may), kOtherByte for every byte from 0x80 up.
enum : unsigned char { kFieldByte = 0, kFieldEnd = 1, kOtherByte = 2 };
using FieldEnds = std::array<unsigned char, 256>;
// The table in which the ASCII bytes of `ends` end a field.
constexpr FieldEnds field_ends_at(std::string_view ends) {
  FieldEnds t{};
  for (std::size_t b = 0x80; b < 256; ++b) t[b] = kOtherByte;
  for (const char c : ends) t[static_cast<unsigned char>(c)] = kFieldEnd;
  return t;
}
// append_shift_jis of text[from, e), where e is the first byte at or after `from` that `ends` marks
// (the text's size when none is); answers e. Splitting and decoding in one pass gives the same
// text as splitting first, since no Shift_JIS trail byte is an ASCII byte below 0x40.
std::size_t append_shift_jis_until(std::string& out, std::string_view text, std::size_t from, const FieldEnds& ends);

}  // namespace vq::text
