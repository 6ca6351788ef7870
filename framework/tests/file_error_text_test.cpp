// What the doctor reads when a file operation fails: Japanese for every error a doctor can act on,
// the system's own words only beside a Japanese lead.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "vq/framework/os/private_files.h"

namespace {

TEST(FileErrorText, NamesTheErrorsADoctorCanActOnInJapanese) {
  struct Case {
    int err;
    const char* text;
  };
  // EACCES and EPERM share a sentence. ELOOP stands for a code without a sentence of its own: a
  // Japanese lead, then the system's English words in parentheses.
  const Case cases[] = {
      {ENOSPC, "ディスクの空き容量が足りません"},
      {EDQUOT, "ディスクの使用量の上限に達しました"},
      {EACCES, "アクセスが許可されていません"},
      {EPERM, "アクセスが許可されていません"},
      {EROFS, "読み取り専用の場所には書き込めません"},
      {ENOENT, "ファイルまたはフォルダが見つかりません"},
      {ENOTDIR, "フォルダではないものがパスの途中にあります"},
      {EISDIR, "同じ名前のフォルダがあります"},
      {EFBIG, "ファイルが大きすぎて書き込めません"},
      {ENAMETOOLONG, "ファイル名またはパスが長すぎます"},
      {EIO, "ディスクの読み書きに失敗しました"},
      {ELOOP, "ファイル操作のエラー (Too many levels of symbolic links)"},
  };
  for (const Case& c : cases) EXPECT_EQ(vq::os::file_error_text(c.err), c.text) << c.err;
}

// An error_code carries a category beside its number, and both standard categories must lead to
// the sentence of the bare errno. ELOOP is in the list so that the fallback text is compared too.
TEST(FileErrorText, AnErrorCodeOfTheSystemOrOfErrnoNamesTheSameSentence) {
  for (int err : {ENOSPC, EACCES, ENOENT, ENOTDIR, ELOOP}) {
    EXPECT_EQ(vq::os::file_error_text(std::error_code(err, std::generic_category())), vq::os::file_error_text(err));
    EXPECT_EQ(vq::os::file_error_text(std::error_code(err, std::system_category())), vq::os::file_error_text(err));
  }
}

TEST(FileErrorText, TheReadLimitIsStatedInItsOwnUnit) {
  struct Case {
    std::uintmax_t max_bytes;
    const char* text;
  };
  // A limit of whole MiB is stated in MiB, the others in exact bytes: 1 << 20 gives 1 MiB, while
  // one byte more gives 1048577 bytes and not a rounded figure.
  const Case cases[] = {
      {std::uintmax_t{256} << 20, "ファイルが大きすぎます（上限 256 MiB）"},
      {std::uintmax_t{1} << 20, "ファイルが大きすぎます（上限 1 MiB）"},
      {(std::uintmax_t{1} << 20) + 1, "ファイルが大きすぎます（上限 1048577 バイト）"},
      {16, "ファイルが大きすぎます（上限 16 バイト）"},
  };
  for (const Case& c : cases) EXPECT_EQ(vq::os::file_too_large_text(c.max_bytes), c.text) << c.max_bytes;
}

}  // namespace
