// Windows only: epsconv.exe takes names outside the ANSI code page (its
// command line is read as wide text) and opens them, through the kernel
// stand-in too; and it expands '*' and '?' itself, as cmd.exe does not.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;

std::wstring wideOf(const std::string& text) {
  int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &wide[0], length);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

// Writes `bytes` to a file with a UTF-8 name, through the wide open.
void writeWide(const std::string& path, const std::string& bytes) {
  FILE* file = _wfopen(wideOf(path).c_str(), L"wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

bool existsWide(const std::string& path) { return GetFileAttributesW(wideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// A photo named in Japanese: probed, converted to PNG, thumbnailed and
// written back as EPS, every file under a name the ANSI code page cannot
// hold.
TEST(EpsconvWindowsNames, NamesOutsideTheAnsiCodePage) {
  std::string folder = testFolder();
  std::string photo = folder + "/\xe5\x86\x99\xe7\x9c\x9f.eps";  // 写真.eps
  writeWide(photo, readBytes(SAMPLES_DIR + "/banner.eps"));
  EpsconvRun info = runEpsconv({"info", photo});
  EXPECT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.out.find(photo + ": DOS EPS with WMF preview"), 0u) << info.out;
  for (const char* tail : {".png", ".ppm"}) {
    EpsconvRun convert = runEpsconv({"convert", photo, photo + tail});
    EXPECT_EQ(convert.exitCode, 0) << convert.err;
    EXPECT_TRUE(existsWide(photo + tail)) << tail;
  }
  EpsconvRun thumbnail = runEpsconv({"thumbnail", "-s", "16", photo, folder + "/\xe5\x86\x99.png"});
  EXPECT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
  EpsconvRun back = runEpsconv({"convert", photo + ".ppm", folder + "/\xe5\x86\x99\xe7\x9c\x9f-2.eps"});
  EXPECT_EQ(back.exitCode, 0) << back.err;
  EpsconvRun again = runEpsconv({"info", folder + "/\xe5\x86\x99\xe7\x9c\x9f-2.eps"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
}

// "*.eps" matches the EPS files of the folder, in name order; a pattern
// that matches nothing stays as it is, and fails as a missing file.
TEST(EpsconvWindowsNames, PatternsAreExpanded) {
  std::string folder = testFolder();
  for (const char* name : {"b.eps", "a.eps", "c.txt"})
    writeBytes(folder + "/" + name, readBytes(SAMPLES_DIR + "/badge.eps"));
  EpsconvRun run = runEpsconv({"info", folder + "/*.eps"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.find(folder + "/a.eps: "), 0u) << run.out;
  EXPECT_NE(run.out.find("\n" + folder + "/b.eps: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("c.txt"), std::string::npos) << run.out;
  EpsconvRun none = runEpsconv({"info", folder + "/*.none"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.out.find(folder + "/*.none: the input file cannot be opened"), 0u) << none.out;
  std::string outputs = testFolder();
  EpsconvRun many = runEpsconv({"convert", "-o", outputs, "--to", "png", folder + "/?.eps"});
  EXPECT_EQ(many.exitCode, 0) << many.err;
  EXPECT_EQ(folderEntries(outputs).size(), 2u);
}

}  // namespace
