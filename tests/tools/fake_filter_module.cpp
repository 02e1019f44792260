// A stand-in for the EPS module that misbehaves on purpose, for what the
// real module never does: rows out of order, twice, outside the image or
// too few, unknown result codes, and a save that fails half-way. A test
// puts a copy of epsconv in a folder where this module stands in for
// KVXEPSFM.DLL.
//
// An input file "FAKE <mode>\n" is a 3 x 4, 24-bit preview image (rows B,
// G, R); pixel x of row r is R = 200 + x, G = 100 + r, B = 10 * r + x.
//
// Mode "swap" plays someone who can write the output folder: after row 1
// it replaces every epsconv temporary file in the input's folder by a
// symbolic link to the file "victim" there. The save records the folder
// it was asked to write in (its path and mode) in the file named by
// FAKE_SAVE_REPORT, when that is set.
//
// Mode "wait" plays a long load, to be stopped by a signal: after row 1 it
// creates the file FAKE_WAIT_MARKER names and waits (at most 30 s) for the
// end. A save likewise writes its partial file and, when FAKE_WAIT_MARKER
// is set, creates that file and waits.
//
// Mode "ask-host" checks the host's InfoCallback: asked about the file
// itself it must answer with the fake image without probing it again, asked
// about "other.eps" beside it it must probe that file. The load fails with
// ERR_FORMAT for a wrong answer, -78 for a second probe of the file itself
// and -79 for a missing probe of the other; otherwise it delivers the rows
// in order.
#include <sys/stat.h>

#if !defined(_WIN32)
#include <dirent.h>
#include <unistd.h>
#else
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface/codes.h"
#include "interface/records.h"
#include "kernel/kernel_services.h"

namespace {

constexpr int32_t FAKE_WIDTH = 3;
constexpr int32_t FAKE_HEIGHT = 4;

// The mode word of an open file, or an empty text for a file that is not
// one of ours.
void readMode(int32_t handle, char* mode, int modeSize) {
  char text[64] = {0};
  KernelSeek(handle, 0, KERNEL_SEEK_SET);
  int32_t got = KernelRead(handle, text, sizeof(text) - 1);
  mode[0] = '\0';
  if (got < 5 || std::strncmp(text, "FAKE ", 5) != 0) return;
  std::snprintf(mode, size_t(modeSize), "%s", text + 5);
  mode[std::strcspn(mode, "\r\n")] = '\0';
}

// Hands row `rowIndex` to the host's RowCallback.
int32_t deliverRow(void* loadRequest, int32_t rowIndex) {
  unsigned char row[FAKE_WIDTH * 3 + 16];
  for (int32_t x = 0; x < FAKE_WIDTH; x++) {
    row[x * 3 + 0] = (unsigned char)(10 * rowIndex + x);
    row[x * 3 + 1] = (unsigned char)(100 + rowIndex);
    row[x * 3 + 2] = (unsigned char)(200 + x);
  }
  RowCallback callback = recordGetPointer<RowCallback>(loadRequest, LoadRequestField::rowCallback);
  return callback(recordGetRowValue(loadRequest, LoadRequestField::rowCallbackFirst),
                  recordGetPointer<void*>(loadRequest, LoadRequestField::bitmap), row, ROW_FLAGS_ALWAYS, rowIndex, 1,
                  recordGetRowValue(loadRequest, LoadRequestField::rowCallbackLast));
}

struct RowPlan {
  const char* mode;
  int32_t rows[6];
  int32_t count;
  int32_t result;  // returned after the rows when every row was taken
};

const RowPlan ROW_PLANS[] = {
    {"in-order", {0, 1, 2, 3}, 4, RES_SUCCESS},
    {"reverse", {3, 2, 1, 0}, 4, RES_SUCCESS},
    {"shuffled", {2, 0, 3, 1}, 4, RES_SUCCESS},
    {"duplicate", {0, 2, 2, 1, 3}, 5, RES_SUCCESS},
    {"outside", {0, 7, 1, 2, 3}, 5, RES_SUCCESS},
    {"short", {0, 1}, 2, RES_SUCCESS},
    {"fail", {0}, 1, -77},
    {"swap", {0, 1, 2, 3}, 4, RES_SUCCESS},
    {"wait", {0, 1, 2, 3}, 4, RES_SUCCESS},
};

// Creates the file FAKE_WAIT_MARKER names, then waits up to 30 s to be
// stopped.
void announceAndWait() {
  const char* marker = std::getenv("FAKE_WAIT_MARKER");
  FILE* file = marker != nullptr ? std::fopen(marker, "w") : nullptr;
  if (file != nullptr) std::fclose(file);
  for (int tick = 0; tick < 300; tick++) {
#if defined(_WIN32)
    Sleep(100);
#else
    usleep(100000);
#endif
  }
}

// Replaces the epsconv temporary files beside `fileName` by links to the
// victim beside it.
// POSIX only: the tests that use it need symbolic links.
void swapTemporaryFiles(const char* fileName) {
#if !defined(_WIN32)
  std::string folder = fileName;
  folder.resize(folder.rfind('/'));
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (struct dirent* entry = readdir(dir)) {
    if (std::strstr(entry->d_name, ".epsconv-") == nullptr) continue;
    std::string path = folder + "/" + entry->d_name;
    unlink(path.c_str());
    symlink((folder + "/victim").c_str(), path.c_str());
  }
  closedir(dir);
#endif
}

// Probes of fake files in this process.
int32_t probesSeen = 0;

// Asks the host's InfoCallback about `fileName`: 1 when it answers with
// the fake image's size and depth.
int askHost(void* loadRequest, const char* fileName) {
  unsigned char imageInfo[IMAGE_INFO_SIZE];
  InfoCallback callback = recordGetPointer<InfoCallback>(loadRequest, LoadRequestField::infoCallback);
  std::memset(imageInfo, 0, sizeof(imageInfo));
  if (callback == nullptr || callback(fileName, imageInfo, 0, 0) != RES_SUCCESS) return 0;
  return recordGet32(imageInfo, ImageInfoField::width) == FAKE_WIDTH &&
         recordGet32(imageInfo, ImageInfoField::height) == FAKE_HEIGHT &&
         recordGet32(imageInfo, ImageInfoField::bitsPerPixel) == 24;
}

// Mode "ask-host", after the host's own probe of the file.
int32_t loadAskingHost(void* loadRequest) {
  const char* fileName = recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName);
  std::string other = fileName;
  size_t separator = other.find_last_of("/\\");
  other.resize(separator == std::string::npos ? 0 : separator + 1);
  other += "other.eps";
  int32_t probesBefore = probesSeen;
  if (!askHost(loadRequest, fileName)) return ERR_FORMAT;
  if (probesSeen != probesBefore) return -78;
  if (!askHost(loadRequest, other.c_str())) return ERR_FORMAT;
  if (probesSeen != probesBefore + 1) return -79;
  for (int32_t row = 0; row < FAKE_HEIGHT; row++) {
    int32_t taken = deliverRow(loadRequest, row);
    if (taken != 1) return taken;
  }
  return RES_SUCCESS;
}

}  // namespace

FLT_EXPORT int32_t FLT_CALL fltInfo(void* probeRequest) {
  char mode[64];
  unsigned char* imageInfo = recordGetPointer<unsigned char*>(probeRequest, ProbeRequestField::imageInfo);
  readMode(recordGet32(probeRequest, ProbeRequestField::handle), mode, sizeof(mode));
  if (mode[0] == '\0') return RES_NOT_RECOGNIZED;
  probesSeen++;
  recordSet32(imageInfo, ImageInfoField::format, FMT_EPS_TIFF_PREVIEW);
  recordSet32(imageInfo, ImageInfoField::width, FAKE_WIDTH);
  recordSet32(imageInfo, ImageInfoField::height, FAKE_HEIGHT);
  recordSet32(imageInfo, ImageInfoField::bitsPerPixel, 24);
  recordSet32(imageInfo, ImageInfoField::imageSize, 4 * ((FAKE_WIDTH * 24 + 31) / 32) * FAKE_HEIGHT);
  std::snprintf(reinterpret_cast<char*>(imageInfo + ImageInfoField::compression), 8, "Fake");
  return RES_SUCCESS;
}

FLT_EXPORT int32_t FLT_CALL fltLoad(void* loadRequest) {
  char mode[64];
  int32_t result = ERR_FORMAT;
  int32_t handle = KernelOpen(recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName),
                              KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
  if (handle < 0) return ERR_FILE_OPEN;
  readMode(handle, mode, sizeof(mode));
  KernelClose(handle);
  if (std::strcmp(mode, "ask-host") == 0) return loadAskingHost(loadRequest);
  for (const RowPlan& plan : ROW_PLANS) {
    if (std::strcmp(plan.mode, mode) != 0) continue;
    result = plan.result;
    for (int32_t k = 0; k < plan.count; k++) {
      int32_t taken = deliverRow(loadRequest, plan.rows[k]);
      if (taken != 1) return taken;
      if (k == 1 && std::strcmp(mode, "swap") == 0)
        swapTemporaryFiles(recordGetPointer<const char*>(loadRequest, LoadRequestField::fileName));
      if (k == 1 && std::strcmp(mode, "wait") == 0) announceAndWait();
    }
  }
  return result;
}

// Leaves a partial file under the name it was given, then fails.
FLT_EXPORT int32_t FLT_CALL fltSave(void* saveRequest) {
  const char* fileName = recordGetPointer<const char*>(saveRequest, SaveRequestField::fileName);
  const char* reportName = std::getenv("FAKE_SAVE_REPORT");
  if (reportName != nullptr) {
    std::string folder = fileName;
    struct stat info;
    size_t separator = folder.find_last_of("/\\");
    folder.resize(separator == std::string::npos ? 0 : separator);
    FILE* report = std::fopen(reportName, "w");
    if (report != nullptr && stat(folder.c_str(), &info) == 0)
      std::fprintf(report, "%s\n%o\n", folder.c_str(), unsigned(info.st_mode & 07777));
    if (report != nullptr) std::fclose(report);
  }
  FILE* file = std::fopen(fileName, "wb");
  if (file == nullptr) return ERR_FILE_CREATE;
  std::fputs("%!PS-Adobe-3.0 EPSF-3.0\r\npartial", file);
  std::fclose(file);
  if (std::getenv("FAKE_WAIT_MARKER") != nullptr) announceAndWait();
  return ERR_FILE_WRITE;
}
