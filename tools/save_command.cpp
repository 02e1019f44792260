// PNG or PNM to EPS: the image becomes a host bitmap, and the module's
// fltSave writes it, pulling grey rows through the host's conversion.
#include <cstdlib>
#include <cstring>

#include "interface/codes.h"
#include "interface/options_record.h"
#include "interface/records.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/result_messages.h"
#include "tools/system_files.h"

namespace {

// The save in progress. SaveGetRow carries no context of its own that is
// the host's to use, and epsconv saves one file at a time, so the row
// counter for the progress line lives here for the duration of fltSave.
struct SaveProgress {
  Progress progress;
  int32_t rowsConverted;
};
SaveProgress* activeSave = nullptr;

// The host's row conversion, counted for the progress line.
int32_t FLT_CALL countingSaveGetRow(void* bitmap, void* descriptor, void* rowData, int32_t rowIndex, int32_t one,
                                    int32_t flags, int32_t passFirst, int32_t passSecond, int32_t state) {
  int32_t result = hostSaveGetRow(bitmap, descriptor, rowData, rowIndex, one, flags, passFirst, passSecond, state);
  if (activeSave != nullptr) {
    activeSave->rowsConverted++;
    progressUpdate(&activeSave->progress, activeSave->rowsConverted);
  }
  return result;
}

// The folder the module writes the EPS into: a private folder beside OUT
// (so the finished file is renamed onto OUT on the same file system, and a
// full temporary folder cannot fail a write to a roomy disk), or for
// standard output, a FIFO or a device, which are written into, the run's
// work folder. Returns 1, or 0 with `message` set.
int stagingFolder(const ToolSettings* settings, const char* outputPath, WorkFolder* beside, WorkFolder** staging,
                  ToolMessage* message) {
  char target[OUTPUT_PATH_CAPACITY];
  *staging = settings->work;
  if (outputIsStandard(outputPath) || outputIsSpecial(outputPath)) return 1;
  if (!systemOutputTarget(outputPath, target, sizeof(target), message)) return 0;
  if (!workFolderMakeBeside(beside, target, message)) return 0;
  *staging = beside;
  return 1;
}

}  // namespace

// The module writes by name, so it writes into a private folder, where no
// one else can put a link in its way; the finished file is then renamed
// onto OUT, else copied into the output's temporary file through its
// descriptor and renamed onto OUT (or copied into stdout, a FIFO or a
// device). A failed save leaves OUT alone.
int convertImageToEps(const ToolSettings* settings, const char* inputPath, const char* shownInput, InputKind kind,
                      const char* outputPath, ToolMessage* message) {
  int exitCode = EXIT_FAILED;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char saveRequest[SAVE_REQUEST_SIZE];
  char epsPath[WORK_PATH_CAPACITY];
  OutputFile output;
  SaveProgress save;
  InputSource source = {inputPath, shownInput, settings->pixelLimit, 1};
  int32_t result = 0;
  char codeText[RESULT_MESSAGE_CAPACITY];
  WorkFolder* beside = static_cast<WorkFolder*>(std::malloc(sizeof(WorkFolder)));
  WorkFolder* staging = nullptr;
  hostBitmapClear(bitmap);
  std::memset(&output, 0, sizeof(output));
  output.cleanupEntry = -1;
  epsPath[0] = '\0';
  if (beside == nullptr) {
    toolMessageSet(message, "not enough memory");
    goto cleanup;
  }
  workFolderInit(beside);
  if (settings->filter->save == nullptr) {
    toolMessageSet(message, "the EPS filter module has no save entry");
    goto cleanup;
  }
  if (!readInputImage(&source, kind, bitmap, message)) goto cleanup;
  if (!stagingFolder(settings, outputPath, beside, &staging, message)) goto cleanup;
  if (!workFolderFile(staging, WORK_FILE_EPS_OUTPUT, epsPath, sizeof(epsPath), message)) {
    epsPath[0] = '\0';
    goto cleanup;
  }
  // The written form the command line chose, for this thread's save; a
  // module without the options entry writes its own grey form only.
  if (settings->dpi != 0 || settings->colour || settings->compression != OPTIONS_COMPRESSION_HEX) {
    HostOptions options = {0, 0, settings->dpi, settings->colour ? OPTIONS_FORM_COLOUR : OPTIONS_FORM_GREY,
                           settings->compression};
    result = hostSetOptions(settings->filter, &options);
    if (result != RES_SUCCESS) {
      toolMessageSet(message, "%s: %s", outputPath, resultMessage(result, codeText, sizeof(codeText)));
      goto cleanup;
    }
  }
  hostBuildSaveRequest(saveRequest, epsPath, bitmap, settings->colour ? 24 : 8);
  recordSetPointer<SaveGetRowFunction>(saveRequest, SaveRequestField::saveGetRow, countingSaveGetRow);
  progressStart(&save.progress, "saving", recordGet32(bitmap, BitmapField::height));
  save.rowsConverted = 0;
  activeSave = &save;
  result = settings->filter->save(saveRequest);
  activeSave = nullptr;
  progressFinish(&save.progress, save.rowsConverted);
  if (result < RES_SUCCESS) {
    toolMessageSet(message, "%s: %s", outputPath, resultMessage(result, codeText, sizeof(codeText)));
    goto cleanup;
  }
  if (outputFileMoveFrom(outputPath, epsPath)) {
    exitCode = EXIT_OK;
    goto cleanup;
  }
  if (!outputFileReserve(&output, outputPath, message)) goto cleanup;
  if (!outputFileCopyFrom(&output, epsPath, message)) goto cleanup;
  if (!outputFileCommit(&output, message)) goto cleanup;
  exitCode = EXIT_OK;
cleanup:
  outputFileDiscard(&output);
  if (epsPath[0] != '\0' && staging != nullptr) workFolderRemoveFile(staging, epsPath);
  if (beside != nullptr) workFolderRemove(beside);
  std::free(beside);
  hostBitmapRelease(bitmap);
  return exitCode;
}
