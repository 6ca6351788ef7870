/*
 * Pins how a text/uri-list becomes local paths: each list goes whole to the parser, and the paths
 * must come back decoded and in order, with unusable lines dropped without spoiling their
 * neighbours.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_drop_paths.h"

namespace {

using Paths = std::vector<std::string>;

TEST(FileDropPaths, ReadsTheLocalFilesOfAUriList) {
  struct Case {
    const char* name;
    std::string list;
    Paths paths;
  };
  // An empty result means that no line gave a path; no error is reported. Decoding happens once:
  // %2520 gives %20, which stays as it is and does not become a blank.
  const Case cases[] = {
      {"one file, no line end", "file:///home/dr/exam.csv", {"/home/dr/exam.csv"}},
      {"CRLF lines keep their order", "file:///a/first.csv\r\nfile:///b/second.png\r\n",
       {"/a/first.csv", "/b/second.png"}},
      {"LF lines", "file:///a/x.csv\nfile:///a/y.csv\n", {"/a/x.csv", "/a/y.csv"}},
      {"percent-encoded blank and percent sign", "file:///tmp/my%20exam%2520v2.csv\r\n", {"/tmp/my exam%20v2.csv"}},
      {"Japanese name, encoded", "file:///data/%E5%81%A5%E8%A8%BA%E7%B5%90%E6%9E%9C.csv\r\n",
       {"/data/\xE5\x81\xA5\xE8\xA8\xBA\xE7\xB5\x90\xE6\x9E\x9C.csv"}},
      {"localhost is this machine", "file://localhost/srv/a.csv\r\n", {"/srv/a.csv"}},
      {"comments and blank lines are skipped", "# from the file manager\r\n\r\nfile:///a.csv\r\n  \r\n", {"/a.csv"}},
      {"web links are left out", "https://example.org/a.csv\r\nfile:///keep.csv\r\nhttp://x/y\r\n", {"/keep.csv"}},
      {"a file of another host is not ours", "file://pacs-server/share/a.csv\r\n", {}},
      {"a relative or broken URI is left out", "file:relative.csv\r\nfile:///bad%zzname\r\nnot a uri\r\n", {}},
      {"an encoded NUL cannot make a path", "file:///a%00b.csv\r\n", {}},
      {"empty list", "", {}},
      {"only line ends", "\r\n\r\n\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(vq::file_paths_from_uri_list(c.list), c.paths) << c.name;
}

// The explicit length of 50 is 15 + 20 + 15 bytes for the three lines; without it the string would
// end at the NUL. Only the middle line may be lost: cut short, it would name /etc/x.
TEST(FileDropPaths, DropsALineWithARawNul) {
  // Selection data is counted bytes: a NUL must not shorten a URI into another file's name.
  std::string list = std::string("file:///a.csv\r\nfile:///etc/x\0.csv\r\nfile:///b.csv\r\n", 50);
  EXPECT_EQ(vq::file_paths_from_uri_list(list), (Paths{"/a.csv", "/b.csv"}));
}

}  // namespace
