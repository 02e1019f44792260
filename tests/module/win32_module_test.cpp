// Windows only: the module as the system loads it. Its export table holds
// exactly DllMain, fltInfo, fltLoad, fltSave, fltOptions and fltOutcome at
// ordinals 1, 100, 101, 102, 103 and 104; it imports the kernel by ordinal only; DllMain's
// refusal makes LoadLibraryA fail; and the thread detach the system sends
// at every thread's end frees that thread's block, whichever way it was
// started.
#include <windows.h>

#include <gtest/gtest.h>
#include <process.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "interface/codes.h"
#include "tests/preview/dos_eps_files.h"
#include "tests/support/test_files.h"
#include "toolkit/host/host.h"

namespace fs = std::filesystem;

namespace {

// The kernel operations the module uses, at the toolkit's ordinals.
const std::set<DWORD> KERNEL_ORDINALS = {134, 163, 174, 175, 179, 188, 189, 190, 191, 192, 194};

// A structure at `rva` in the image of a loaded module.
template <typename T>
const T* atRva(HMODULE module, DWORD rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(module) + rva);
}

// One data directory of a loaded module's PE headers.
IMAGE_DATA_DIRECTORY dataDirectory(HMODULE module, int entry) {
  const IMAGE_DOS_HEADER* dos = atRva<IMAGE_DOS_HEADER>(module, 0);
  const IMAGE_NT_HEADERS32* nt = atRva<IMAGE_NT_HEADERS32>(module, DWORD(dos->e_lfanew));
  return nt->OptionalHeader.DataDirectory[entry];
}

class Win32Module : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override {
    KernelTestClearFaults();
    EXPECT_KERNEL_CLEAN();
    EXPECT_EQ(KernelTestLiveBlocks(), 0) << "leaked per-thread blocks";
  }
};

TEST_F(Win32Module, ExportTableHoldsTheEntriesAtTheirOrdinalsAndNothingElse) {
  HMODULE module = LoadLibraryA(EPS_MODULE_FILE);
  ASSERT_NE(module, nullptr);
  IMAGE_DATA_DIRECTORY directory = dataDirectory(module, IMAGE_DIRECTORY_ENTRY_EXPORT);
  ASSERT_NE(directory.VirtualAddress, 0u);
  const IMAGE_EXPORT_DIRECTORY* exports = atRva<IMAGE_EXPORT_DIRECTORY>(module, directory.VirtualAddress);
  const DWORD* functions = atRva<DWORD>(module, exports->AddressOfFunctions);
  const DWORD* names = atRva<DWORD>(module, exports->AddressOfNames);
  const WORD* nameIndices = atRva<WORD>(module, exports->AddressOfNameOrdinals);

  std::set<DWORD> ordinals;
  for (DWORD k = 0; k < exports->NumberOfFunctions; k++) {
    if (functions[k] != 0) ordinals.insert(exports->Base + k);
  }
  std::map<std::string, DWORD> named;
  for (DWORD k = 0; k < exports->NumberOfNames; k++) {
    named[atRva<char>(module, names[k])] = exports->Base + nameIndices[k];
  }
  EXPECT_EQ(ordinals, (std::set<DWORD>{1, 100, 101, 102, 103, 104}));
  EXPECT_EQ(named, (std::map<std::string, DWORD>{{"DllMain", 1},
                                                 {"fltInfo", 100},
                                                 {"fltLoad", 101},
                                                 {"fltSave", 102},
                                                 {"fltOptions", 103},
                                                 {"fltOutcome", 104}}));
  // The entry a host finds by ordinal is the one of that name.
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(1)), GetProcAddress(module, "DllMain"));
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(100)), GetProcAddress(module, "fltInfo"));
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(101)), GetProcAddress(module, "fltLoad"));
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(102)), GetProcAddress(module, "fltSave"));
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(103)), GetProcAddress(module, "fltOptions"));
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(104)), GetProcAddress(module, "fltOutcome"));
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(105)), nullptr);
  FreeLibrary(module);
}

TEST_F(Win32Module, KernelIsImportedByOrdinalOnly) {
  HMODULE module = LoadLibraryA(EPS_MODULE_FILE);
  ASSERT_NE(module, nullptr);
  IMAGE_DATA_DIRECTORY directory = dataDirectory(module, IMAGE_DIRECTORY_ENTRY_IMPORT);
  ASSERT_NE(directory.VirtualAddress, 0u);
  std::set<DWORD> ordinals;
  int kernelImports = 0;
  int byName = 0;
  for (const IMAGE_IMPORT_DESCRIPTOR* imported = atRva<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress);
       imported->Name != 0; imported++) {
    if (lstrcmpiA(atRva<char>(module, imported->Name), "KVXKERNL.DLL") != 0) continue;
    kernelImports++;
    // The lookup table keeps what was asked for; the address table now
    // holds the bound addresses.
    ASSERT_NE(imported->OriginalFirstThunk, 0u);
    for (const IMAGE_THUNK_DATA32* thunk = atRva<IMAGE_THUNK_DATA32>(module, imported->OriginalFirstThunk);
         thunk->u1.AddressOfData != 0; thunk++) {
      if (IMAGE_SNAP_BY_ORDINAL32(thunk->u1.Ordinal)) {
        ordinals.insert(DWORD(IMAGE_ORDINAL32(thunk->u1.Ordinal)));
      } else {
        byName++;
      }
    }
  }
  EXPECT_EQ(kernelImports, 1);
  EXPECT_EQ(byName, 0) << "no kernel operation is imported by name";
  EXPECT_EQ(ordinals, KERNEL_ORDINALS);
  FreeLibrary(module);
}

// A refused process attach (no per-thread block) fails the load itself,
// and the refused module holds nothing and loads no sibling.
TEST_F(Win32Module, LoadLibraryFailsWhenTheAttachIsRefused) {
  std::string folder = fs::path(EPS_MODULE_FILE).parent_path().string();
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 1, -1);
  HMODULE module = LoadLibraryA(EPS_MODULE_FILE);
  int32_t injected = KernelTestFaultsInjected();
  KernelTestClearFaults();
  EXPECT_EQ(module, nullptr);
  EXPECT_GT(injected, 0);
  EXPECT_EQ(GetModuleHandleA(EPS_MODULE_FILE), nullptr);
  EXPECT_EQ(GetModuleHandleA((folder + "\\KVXTIFFM.DLL").c_str()), nullptr);
  EXPECT_EQ(KernelTestLiveBlocks(), 0);
  EXPECT_KERNEL_CLEAN();

  // Without the fault the same file loads, with the attaching thread's block.
  module = LoadLibraryA(EPS_MODULE_FILE);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(KernelTestLiveBlocks(), 1);
  FreeLibrary(module);
}

// What one thread's preview probe saw.
struct ThreadProbe {
  const HostFilter* filter;
  std::string path;
  int32_t result;
  int32_t blocksInThread;
};

void probeOnThisThread(ThreadProbe* probe) {
  unsigned char imageInfo[IMAGE_INFO_SIZE] = {0};
  probe->result = hostProbe(probe->filter, probe->path.c_str(), imageInfo);
  probe->blocksInThread = KernelTestLiveBlocks();
}

DWORD WINAPI probeThreadEntry(LPVOID argument) {
  probeOnThisThread(static_cast<ThreadProbe*>(argument));
  return 0;
}

unsigned __stdcall probeThreadStart(void* argument) {
  probeOnThisThread(static_cast<ThreadProbe*>(argument));
  return 0;
}

// Runs a probe on a new thread started the way `kind` names and waits for
// the thread's end.
void probeOnNewThread(const std::string& kind, ThreadProbe* probe) {
  HANDLE thread = nullptr;
  if (kind == "std::thread") {
    std::thread(probeOnThisThread, probe).join();
    return;
  }
  if (kind == "CreateThread") thread = CreateThread(nullptr, 0, probeThreadEntry, probe, 0, nullptr);
  if (kind == "_beginthreadex")
    thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, probeThreadStart, probe, 0, nullptr));
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST_F(Win32Module, AThreadsBlockIsFreedAtItsEndThroughTheDll) {
  std::string folder = testFolder();
  std::string fakes = siblingVariantFolder("full") + "/";
  fs::copy_file(EPS_MODULE_FILE, folder + "/KVXEPSFM.DLL");
  fs::copy_file(fakes + "KVXTIFFM.DLL", folder + "/KVXTIFFM.DLL");
  fs::copy_file(fakes + "KVXWMFFM.DLL", folder + "/KVXWMFFM.DLL");
  std::string path = testPath("preview.eps");
  writeBytes(path, dosEpsFile("%!PS-Adobe-3.0 EPSF-3.0\n", "", fakeTiffSection(50, 2)));
  HostFilter filter;
  ASSERT_EQ(hostOpenFilter((folder + "/KVXEPSFM.DLL").c_str(), &filter), 1);
  EXPECT_EQ(KernelTestLiveBlocks(), 1) << "the attaching thread's block";
  for (const char* kind : {"std::thread", "CreateThread", "_beginthreadex"}) {
    SCOPED_TRACE(kind);
    ThreadProbe probe = {&filter, path, 0, 0};
    probeOnNewThread(kind, &probe);
    EXPECT_EQ(probe.result, RES_SUCCESS);
    EXPECT_EQ(probe.blocksInThread, 2) << "the preview probe made the thread its own block";
    EXPECT_EQ(KernelTestLiveBlocks(), 1) << "the thread detach freed it";
  }
  hostCloseFilter(&filter);
}

}  // namespace
