#include "tests/support/test_files.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// One folder per test process, removed when the process ends.
// The path is never destroyed, so the exit handler can still read it.
const std::string& runFolder() {
  static const std::string& folder = *new std::string([] {
#if defined(_WIN32)
    // No mkdtemp: a folder named after the process in the system's
    // temporary folder, made fresh.
    std::string path = (fs::temp_directory_path() / ("eps-test-" + std::to_string(_getpid()))).string();
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::create_directories(path, ignored);
#else
    char pattern[] = "/tmp/eps-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    std::string path = made ? made : "/tmp";
#endif
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(runFolder(), ignored);
    });
    return path;
  }());
  return folder;
}

}  // namespace

std::string testFolder() {
  static std::atomic<int> counter{0};
  std::string path = runFolder() + "/" + std::to_string(++counter);
  fs::create_directories(path);
  return path;
}

std::string testPath(const std::string& name) { return testFolder() + "/" + name; }

// Mount points made by smallFileSystem, unmounted before the run folder
// is removed (exit handlers run in reverse order).
std::string smallFileSystem(int kilobytes) {
#if defined(_WIN32)
  // No way to mount a small file system here: the tests that need one skip.
  return "";
#else
  static std::vector<std::string>& mounted = *new std::vector<std::string>();
  std::string folder = testFolder();
  std::string options = "size=" + std::to_string(kilobytes) + "k";
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) return "";
  if (mounted.empty()) {
    std::atexit([] {
      for (const std::string& path : mounted) umount2(path.c_str(), MNT_DETACH);
    });
  }
  mounted.push_back(folder);
  return folder;
#endif
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
