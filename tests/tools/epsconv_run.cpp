// The subprocess runner and file helpers.
#include "tests/tools/epsconv_run.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstring>

#include "tests/support/test_files.h"

#if !defined(_WIN32)  // Windows: epsconv_run_win32.cpp
extern char** environ;

std::string besideTestBinary(const std::string& fileName) {
  char executable[4096];
  ssize_t length = readlink("/proc/self/exe", executable, sizeof(executable) - 1);
  if (length <= 0) return fileName;
  executable[length] = '\0';
  std::string folder(executable);
  return folder.substr(0, folder.rfind('/') + 1) + fileName;
}

std::string epsconvWithFakeModule(const std::string& folder) {
  std::string copy = folder + "/epsconv";
  writeBytes(copy, readBytes(besideTestBinary("epsconv")));
  chmod(copy.c_str(), 0755);
  EXPECT_EQ(symlink(besideTestBinary("KVXKERNL.DLL").c_str(), (folder + "/KVXKERNL.DLL").c_str()), 0);
  EXPECT_EQ(symlink(besideTestBinary("FAKEEPSFM.DLL").c_str(), (folder + "/KVXEPSFM.DLL").c_str()), 0);
  return copy;
}

// stdout and stderr go to files in a fresh folder, read back after exit.
EpsconvRun runEpsconv(const std::vector<std::string>& arguments, const std::string& executable) {
  EpsconvRun run = {-1, "", ""};
  std::string program = executable.empty() ? besideTestBinary("epsconv") : executable;
  std::string folder = testFolder();
  std::string outPath = folder + "/stdout", errPath = folder + "/stderr";
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  int status = 0;
  if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
      waitpid(child, &status, 0) == child && WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  posix_spawn_file_actions_destroy(&actions);
  run.out = readBytes(outPath);
  run.err = readBytes(errPath);
  return run;
}
#endif

bool fileExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string pnmBytes(char type, int width, int height, const std::string& samples) {
  return "P" + std::string(1, type) + "\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
         samples;
}

// Only the plain header epsconv writes ("P5\n3 2\n255\n") is expected.
bool parsePnm(const std::string& bytes, char* type, int* width, int* height, std::string* samples) {
  int maxval = 0, consumed = 0;
  if (bytes.size() < 3 || bytes[0] != 'P') return false;
  *type = bytes[1];
  if (std::sscanf(bytes.c_str() + 2, "%d %d %d%n", width, height, &maxval, &consumed) != 3 || maxval != 255)
    return false;
  size_t start = 2 + size_t(consumed) + 1;
  *samples = bytes.substr(start);
  size_t expected = size_t(*width) * size_t(*height) * (*type == '6' ? 3 : 1);
  return start <= bytes.size() && samples->size() == expected;
}

std::string epsRasterBytes(const std::string& eps) {
  std::string bytes;
  size_t start = eps.find("dopic\r\n");
  size_t end = eps.find("%%Trailer");
  if (start == std::string::npos || end == std::string::npos) return bytes;
  int high = -1;
  for (size_t k = start + 7; k < end; k++) {
    char c = eps[k];
    int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(char(high * 16 + digit));
      high = -1;
    }
  }
  return bytes;
}

EpsconvRun runShell(const std::string& command) {
  std::string script = "set -o pipefail; " + command;
  return runEpsconv({"-c", script}, "/bin/bash");
}

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

namespace {

uint32_t bigEndian32(const std::string& bytes, size_t at) {
  return uint32_t((unsigned char)bytes[at]) << 24 | uint32_t((unsigned char)bytes[at + 1]) << 16 |
         uint32_t((unsigned char)bytes[at + 2]) << 8 | uint32_t((unsigned char)bytes[at + 3]);
}

}  // namespace

bool readPngFacts(const std::string& bytes, PngFacts* facts) {
  if (bytes.size() < 8 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    uint32_t length = bigEndian32(bytes, at);
    std::string type = bytes.substr(at + 4, 4);
    if (at + 12 + length > bytes.size()) return false;
    std::string body = bytes.substr(at + 8, length);
    if (type == "IHDR" && length >= 13) {
      facts->width = int(bigEndian32(body, 0));
      facts->height = int(bigEndian32(body, 4));
      facts->colorType = (unsigned char)body[9];
    } else if (type == "tEXt") {
      size_t zero = body.find('\0');
      if (zero != std::string::npos) facts->texts.push_back({body.substr(0, zero), body.substr(zero + 1)});
    }
    if (type == "IEND") return facts->width > 0;
    at += 12 + length;
  }
  return false;
}

std::string pngText(const PngFacts& facts, const std::string& key) {
  for (const auto& text : facts.texts) {
    if (text.first == key) return text.second;
  }
  return "(absent)";
}
