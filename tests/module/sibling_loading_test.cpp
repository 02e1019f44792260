// The shared module loaded from a folder of its own, the way a host loads
// it: its load glue attaches it and loads the siblings found next to it,
// and its unload glue releases them again.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

#if defined(_WIN32)
// True when the DLL at `path` is loaded in this process.
bool isLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

// Loads a module as a Windows host does, by path.
void* openModule(const std::string& path) { return LoadLibraryA(path.c_str()); }

// The three filter entries, found by ordinal as a host finds them.
bool hasFilterEntries(void* module) {
  HMODULE handle = static_cast<HMODULE>(module);
  return GetProcAddress(handle, MAKEINTRESOURCEA(100)) != nullptr &&
         GetProcAddress(handle, MAKEINTRESOURCEA(101)) != nullptr &&
         GetProcAddress(handle, MAKEINTRESOURCEA(102)) != nullptr;
}

void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

std::string loadError() { return "Windows error " + std::to_string(GetLastError()); }
#else
// True when the shared object at `path` is loaded in this process.
bool isLoaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

void* openModule(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

bool hasFilterEntries(void* module) {
  return dlsym(module, "fltInfo") != nullptr && dlsym(module, "fltLoad") != nullptr &&
         dlsym(module, "fltSave") != nullptr;
}

void closeModule(void* module) { dlclose(module); }

std::string loadError() { return dlerror(); }
#endif

// Puts a copy of the module, and of the chosen fake siblings, into `folder`.
void layOut(const std::string& folder, bool withTiff, bool withWmf) {
  std::string fakes = std::string(EPS_TEST_SIBLINGS_DIR) + "/full/";
  fs::create_directories(folder);
  fs::copy_file(EPS_MODULE_FILE, folder + "/KVXEPSFM.DLL");
  if (withTiff) fs::copy_file(fakes + "KVXTIFFM.DLL", folder + "/KVXTIFFM.DLL");
  if (withWmf) fs::copy_file(fakes + "KVXWMFFM.DLL", folder + "/KVXWMFFM.DLL");
}

struct Loaded {
  bool tiff, wmf, entries;
};

// Loads the module copy in `folder`, notes which siblings came with it,
// unloads it and checks that the siblings went and nothing leaked.
Loaded loadModuleFrom(const std::string& folder) {
  Loaded loaded = {false, false, false};
  void* module = openModule(folder + "/KVXEPSFM.DLL");
  EXPECT_NE(module, nullptr) << loadError();
  if (module == nullptr) return loaded;
  loaded.tiff = isLoaded(folder + "/KVXTIFFM.DLL");
  loaded.wmf = isLoaded(folder + "/KVXWMFFM.DLL");
  loaded.entries = hasFilterEntries(module);
  EXPECT_EQ(KernelTestLiveBlocks(), 1) << "the attaching thread's block";
  closeModule(module);
  EXPECT_FALSE(isLoaded(folder + "/KVXEPSFM.DLL"));
  EXPECT_FALSE(isLoaded(folder + "/KVXTIFFM.DLL"));
  EXPECT_FALSE(isLoaded(folder + "/KVXWMFFM.DLL"));
  EXPECT_KERNEL_CLEAN();
  EXPECT_EQ(KernelTestLiveBlocks(), 0) << "leaked per-thread blocks";
  return loaded;
}

TEST(SiblingLoading, SiblingsComeFromTheModulesOwnFolder) {
  struct Case {
    bool withTiff, withWmf, tiffLoaded, wmfLoaded;
  };
  const Case cases[] = {
      {true, true, true, true},
      {true, false, true, false},
      {false, true, false, false},  // no TIFF module: the WMF one is not tried
      {false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "TIFF " << c.withTiff << ", WMF " << c.withWmf);
    std::string folder = testFolder();
    layOut(folder, c.withTiff, c.withWmf);
    Loaded loaded = loadModuleFrom(folder);
    EXPECT_TRUE(loaded.entries);
    EXPECT_EQ(loaded.tiff, c.tiffLoaded);
    EXPECT_EQ(loaded.wmf, c.wmfLoaded);
  }
}

#if !defined(_WIN32)
// POSIX only: LoadLibraryA takes no path of 260 characters or more, so on
// Windows no loaded module has a path that overflows the 512-byte buffer.
// A module path too long for the 512-byte path buffer leaves the siblings
// absent; the module itself still loads and works.
TEST(SiblingLoading, ModulePathTooLongForThePathBufferLoadsNoSibling) {
  std::string folder = testFolder() + "/" + std::string(250, 'a') + "/" + std::string(250, 'b');
  ASSERT_GT(folder.size() + std::string("/KVXEPSFM.DLL").size(), 511u);
  layOut(folder, true, true);
  Loaded loaded = loadModuleFrom(folder);
  EXPECT_TRUE(loaded.entries);
  EXPECT_FALSE(loaded.tiff);
  EXPECT_FALSE(loaded.wmf);
}
#endif

}  // namespace
