/*
 * Checks the parsing of minisign keys and signatures, and the verification of packages, against
 * files made by the real minisign tool. For each fixture test two key pairs are generated, and the
 * public half of "release" is parsed into the trusted key. A test then signs the package, parses
 * the signature text and calls verify, which answers an error sentence, or an empty string when
 * all is valid. Malformed inputs are largely genuine files with one line or byte changed, so that
 * the expected error can be tied to that change.
 */
#include <gtest/gtest.h>

#include <functional>

#include "updater/minisign.h"
#include "minisign_tool.h"

namespace vq::updater {
namespace {

using testing::b64;
using testing::Minisign;

// The result is a view into the string and owns nothing, so the string must outlive its use.
std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A final line break adds no empty line, and a last line without one still counts. Carriage
// returns stay in the line.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

// The last line gets a break too, so join(lines(text)) restores a text that ends with one.
std::string join(const std::vector<std::string>& ls) {
  std::string out;
  for (auto& l : ls) out += l + "\n";
  return out;
}

// The keys are new for every test, so key ids differ between runs; expected texts that contain an
// id have to be built with key_id_text. A failed ASSERT in SetUp keeps the test body from running
// with an empty key.
class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    pub_text = tool.generate("release");
    tool.generate("other");
    auto k = parse_public_key_base64(b64(pub_text));
    ASSERT_TRUE(k.value) << k.error;
    key = *k.value;
  }
  Minisign tool;
  std::string pub_text;
  PublicKey key;
  const std::string package = std::string("#!/bin/sh\necho installer\n") + std::string(5000, 'x');
};

TEST_F(Signatures, AgreeWithMinisignOnEveryCase) {
  std::string tampered = package;
  // Byte 100 lies in the run of x after the 25-byte script head. Flipping its lowest bit turns one
  // x into y and leaves the length as it was.
  tampered[100] ^= 1;
  struct Case {
    const char* name;
    std::string data;
    std::function<std::string(Minisign&)> sig;
    std::string error;  // empty: valid
  };
  // The untouched package is what gets signed, whatever data the row verifies later; that
  // difference makes the tampered rows fail. Captures are by value because the returned function
  // runs after this one has ended.
  auto by = [this](const char* keyname, bool legacy, std::function<std::string(std::string)> edit = nullptr) {
    return [this, keyname, legacy, edit](Minisign& t) {
      std::string s = t.sign(keyname, "package.bin", package, legacy);
      return edit ? edit(s) : s;
    };
  };
  // Index 2 is the trusted comment. The package's own signature does not cover it, only the global
  // signature on the last line does, so the first check still passes and the second fails.
  auto comment_edit = [](std::string s) {
    auto ls = lines(s);
    ls[2] += " version:9.9.9";
    return join(ls);
  };
  const Case cases[] = {
      {"good pre-hashed", package, by("release", false), ""},
      {"good legacy", package, by("release", true), ""},
      {"tampered package, pre-hashed", tampered, by("release", false), "the signature does not match the package"},
      {"tampered package, legacy", tampered, by("release", true), "the signature does not match the package"},
      {"tampered trusted comment", package, by("release", false, comment_edit),
       "the trusted comment's signature does not match"},
  };
  for (const auto& c : cases) {
    std::string sig_text = c.sig(tool);
    auto sig = parse_signature_file(sig_text);
    // Tampered rows must parse as well: their files are well formed, and only verify may object.
    ASSERT_TRUE(sig.value) << c.name << ": " << sig.error;
    EXPECT_EQ(verify(bytes(c.data), *sig.value, key), c.error) << c.name;
    // Minisign gives just a yes or no, so it is compared with whether the row expects an error at
    // all.
    EXPECT_EQ(tool.accepts("release", c.data, sig_text), c.error.empty()) << c.name << " (minisign -V)";
  }
}

TEST_F(Signatures, ModesAreReadFromTheSignature) {
  EXPECT_TRUE(parse_signature_file(tool.sign("release", "a", package, false)).value->prehashed);
  EXPECT_FALSE(parse_signature_file(tool.sign("release", "b", package, true)).value->prehashed);
}

TEST_F(Signatures, AnotherKeysSignatureNamesBothKeyIds) {
  std::string sig_text = tool.sign("other", "package.bin", package, false);
  auto sig = parse_signature_file(sig_text);
  ASSERT_TRUE(sig.value);
  // The ids are compared before the signature, otherwise this would read as a mismatch with the
  // package.
  std::string err = verify(bytes(package), *sig.value, key);
  EXPECT_EQ(err, "the signature was made with key " + key_id_text(sig.value->key_id) + ", not with the trusted key " +
                     key_id_text(key.key_id));
  // The id is printed as minisign prints it in the key file's comment.
  EXPECT_NE(pub_text.find(key_id_text(key.key_id)), std::string::npos);
  EXPECT_FALSE(tool.accepts("release", package, sig_text));
}

TEST_F(Signatures, SameKeyIdButOtherKeyBytesIsAMismatch) {
  std::string sig_text = tool.sign("release", "package.bin", package, false);
  PublicKey forged = key;
  // The key id is left alone, so the id check passes and the changed key byte shows up only in the
  // signature check.
  forged.key[0] ^= 0x40;
  EXPECT_EQ(verify(bytes(package), *parse_signature_file(sig_text).value, forged),
            "the signature does not match the package");
}

TEST_F(Signatures, MalformedSignatureFiles) {
  auto good = lines(tool.sign("release", "package.bin", package, false));
  // Works on a copy, so one row's edit does not carry over into the next.
  auto with = [&](size_t i, std::string line) {
    auto ls = good;
    ls[i] = std::move(line);
    return join(ls);
  };
  // The edits are made on the decoded bytes and encoded again, so the Base64 stays valid. The line
  // holds 2 algorithm bytes, 8 of key id and 64 of signature; keeping 73 of these 74 is one too
  // few.
  std::string sig_line = *decode_base64(good[1]);
  std::string other_alg = sig_line;
  other_alg[1] = 'x';
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"empty", "", "the signature is not a four-line minisign signature"},
      {"three lines", join({good[0], good[1], good[2]}), "the signature is not a four-line minisign signature"},
      {"no untrusted comment", with(0, "comment: x"), "the signature's first line is not an untrusted comment"},
      {"no trusted comment", with(2, "comment: x"), "the signature's third line is not a trusted comment"},
      {"signature not Base64", with(1, "not*base64"), "the signature line is not a minisign signature"},
      {"signature too short", with(1, b64(sig_line.substr(0, 73))), "the signature line is not a minisign signature"},
      {"unknown algorithm", with(1, b64(other_alg)), "the signature uses an unknown algorithm"},
      {"global signature cut", with(3, good[3].substr(0, 40)),
       "the trusted comment's signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto sig = parse_signature_file(c.text);
    EXPECT_FALSE(sig.value) << c.name;
    EXPECT_EQ(sig.error, c.error) << c.name;
  }
  // The release's field is the Base64 of the file.
  EXPECT_EQ(verify_package(bytes(package), "%%%", key), "the release's signature is not Base64 text");
  // Accepting the rejoined file also shows that splitting and joining did not cause the failures
  // in the table.
  EXPECT_EQ(verify_package(bytes(package), b64(join(good)), key), "");
  EXPECT_EQ(verify_package(bytes(package), b64("untrusted comment: x\n"), key),
            "the signature is not a four-line minisign signature");
}

TEST_F(Signatures, PublicKeysAsTheBuildCarriesThem) {
  EXPECT_EQ(b64(pub_text).size(), 152u);
  auto ls = lines(pub_text);
  std::string raw = *decode_base64(ls[1]);
  std::string wrong_alg = raw;
  // The length stays at 42 bytes, so the algorithm check is what refuses this key, while the row
  // cut to 41 bytes fails earlier.
  wrong_alg[1] = 'D';
  struct Case {
    const char* name;
    std::string base64;
    const char* error;
  };
  const Case cases[] = {
      {"not Base64", "####", "the public key is not Base64 text"},
      {"one line", b64(ls[1] + "\n"), "the public key is not a two-line minisign key file"},
      {"no comment", b64("comment\n" + ls[1] + "\n"), "the public key is not a two-line minisign key file"},
      {"short key", b64(ls[0] + "\n" + b64(raw.substr(0, 41)) + "\n"), "the public key line is not a minisign key"},
      {"other algorithm", b64(ls[0] + "\n" + b64(wrong_alg) + "\n"), "the public key is not an Ed25519 minisign key"},
  };
  for (const auto& c : cases) {
    auto k = parse_public_key_base64(c.base64);
    EXPECT_FALSE(k.value) << c.name;
    EXPECT_EQ(k.error, c.error) << c.name;
  }
  // Windows line ends and a missing final line break read the same.
  auto crlf = parse_public_key_file(ls[0] + "\r\n" + ls[1]);
  ASSERT_TRUE(crlf.value);
  EXPECT_EQ(crlf.value->key, key.key);
}

}  // namespace
}  // namespace vq::updater

namespace vq::updater {
namespace {

TEST(KeyIds, PrintedAsMinisignPrintsThem) {
  auto k = parse_public_key_file(
      "untrusted comment: minisign public key E3788555F3E4F73F\n"
      "RWQ/9+TzVYV441OCgVdlOE7c2wEbGM5AY3eB/MMuIgaPxL73dX1hJx3x\n");
  ASSERT_TRUE(k.value) << k.error;
  EXPECT_EQ(key_id_text(k.value->key_id), "E3788555F3E4F73F");
  // Bytes are printed last first: 0c 25 88 and so on to 49. Only the leading zero is dropped; the
  // one inside ...AE0C49 stays.
  EXPECT_EQ(key_id_text({0x49, 0x0c, 0xae, 0xcf, 0xc4, 0x88, 0x25, 0x0c}), "C2588C4CFAE0C49");  // no padding
}

}  // namespace
}  // namespace vq::updater
