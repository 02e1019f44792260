// PNG or PNM to EPS: the image becomes a host bitmap, and the module's
// fltSave writes it, pulling grey rows through the host's conversion.
#include <cstring>

#include "interface/codes.h"
#include "interface/records.h"
#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/result_messages.h"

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

}  // namespace

// The module writes the temporary file by name; it is renamed onto OUT
// only after fltSave succeeded, and removed otherwise.
int convertImageToEps(const HostFilter* filter, const char* inputPath, InputKind kind, const char* outputPath,
                      ToolMessage* message) {
  int exitCode = EXIT_FAILED;
  unsigned char bitmap[BITMAP_RECORD_SIZE];
  unsigned char saveRequest[SAVE_REQUEST_SIZE];
  OutputFile output;
  SaveProgress save;
  int32_t result = 0;
  char codeText[RESULT_MESSAGE_CAPACITY];
  hostBitmapClear(bitmap);
  std::memset(&output, 0, sizeof(output));
  if (filter->save == nullptr) {
    toolMessageSet(message, "the EPS filter module has no save entry");
    goto cleanup;
  }
  if (!readInputImage(inputPath, kind, bitmap, message)) goto cleanup;
  if (!outputFileReserve(&output, outputPath, message)) goto cleanup;
  hostBuildSaveRequest(saveRequest, output.temporaryPath, bitmap, 8);
  recordSetPointer<SaveGetRowFunction>(saveRequest, SaveRequestField::saveGetRow, countingSaveGetRow);
  progressStart(&save.progress, "saving", recordGet32(bitmap, BitmapField::height));
  save.rowsConverted = 0;
  activeSave = &save;
  result = filter->save(saveRequest);
  activeSave = nullptr;
  progressFinish(&save.progress, save.rowsConverted);
  if (result < RES_SUCCESS) {
    toolMessageSet(message, "%s: %s", outputPath, resultMessage(result, codeText, sizeof(codeText)));
    goto cleanup;
  }
  if (!outputFileCommit(&output, message)) goto cleanup;
  exitCode = EXIT_OK;
cleanup:
  outputFileDiscard(&output);
  hostBitmapRelease(bitmap);
  return exitCode;
}
