#pragma once
// Key pairs and signatures made by the real minisign tool in a private temp folder, so that
// verification is checked against the signer itself.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "vq/framework/base64.h"

namespace vq::updater::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Key files and signature files travel as Base64, as the release manifest and the build carry them.
inline std::string b64(const std::string& s) { return vq::base64::encode(std::string_view(s)); }

inline void write_file(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

class Minisign {
 public:
  Minisign() {
    std::string templ = (fs::temp_directory_path() / "vq-minisign-XXXXXX").string();
    if (!mkdtemp(templ.data())) ADD_FAILURE() << "no temp folder";
    dir_ = templ;
  }
  ~Minisign() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  const fs::path& dir() const { return dir_; }

  // A new unencrypted key pair named `name`; answers the public-key file's text.
  std::string generate(const std::string& name) {
    run("-G -W -f -p " + pub(name).string() + " -s " + sec(name).string());
    return read_file(pub(name));
  }
  fs::path pub(const std::string& name) const { return dir_ / (name + ".pub"); }
  fs::path sec(const std::string& name) const { return dir_ / (name + ".key"); }

  // Signs `data` (written to `file`) with key `name`; answers the signature file's text.
  std::string sign(const std::string& name, const std::string& file, const std::string& data, bool legacy,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:package") {
    write_file(dir_ / file, data);
    write_file(dir_ / "comment.txt", trusted_comment);
    run(std::string("-S") + (legacy ? " -l" : "") + " -s " + sec(name).string() + " -m " + (dir_ / file).string() +
        " -x " + (dir_ / (file + ".minisig")).string() + " -t \"$(cat " + (dir_ / "comment.txt").string() + ")\"");
    return read_file(dir_ / (file + ".minisig"));
  }

  // Whether minisign itself accepts the signature text for `data` under key `name`.
  bool accepts(const std::string& name, const std::string& data, const std::string& sig_text) {
    write_file(dir_ / "check.bin", data);
    write_file(dir_ / "check.bin.minisig", sig_text);
    return status("-V -q -p " + pub(name).string() + " -m " + (dir_ / "check.bin").string() + " -x " +
                  (dir_ / "check.bin.minisig").string()) == 0;
  }

 private:
  int status(const std::string& args) {
    std::string cmd = std::string(VQ_MINISIGN) + " " + args + " </dev/null >/dev/null 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  void run(const std::string& args) {
    int rc = status(args);
    if (rc != 0) ADD_FAILURE() << "minisign " << args << " failed (" << rc << "); is minisign installed?";
  }
  fs::path dir_;
};

}  // namespace vq::updater::testing
