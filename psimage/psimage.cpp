// The evaluator's two entries: set up a machine for the file, run its
// program, turn what the image operator found into the host's answer, and
// release everything on every path.
#include "psimage/psimage.h"

#include <cstdio>
#include <cstring>

#include "interface/codes.h"
#include "interface/outcome_record.h"
#include "interface/records.h"
#include "kernel/bitmap_setup.h"
#include "kernel/kernel_services.h"
#include "module/thread_outcome.h"
#include "psimage/image_target.h"
#include "psimage/ps_machine.h"

constexpr int32_t PS_FILE_BUFFER_SIZE = 65536;

struct KernelFileSource {
  int32_t handle;
};

// The file as a ByteSource: kernel reads in blocks; a failed read is ERR_FILE_READ.
static int32_t readKernelFile(void* context, unsigned char* out, int32_t capacity) {
  int32_t count = KernelRead(static_cast<KernelFileSource*>(context)->handle, out, capacity);
  if (count < 0) return ERR_FILE_READ;
  return count > capacity ? capacity : count;
}

// Dictionaries a prologue looks into, empty here.
static const char* const EMPTY_DICTIONARIES[] = {".resources", "errordict", "$error", "statusdict", "FontDirectory",
                                                  "GlobalFontDirectory", "serverdict"};

// Puts a resource into the resource store's category.
static int32_t defineResource(PsMachine* m, const char* categoryName, PsName* name, const PsObject& encoding) {
  PsObject* store = psDictionaryFindText(m, m->systemDictionary, ".resources");
  PsName* category = psInternText(m, categoryName);
  if (store == nullptr || category == nullptr) return psAllocationStatus(m);
  PsObject* existing = psDictionaryFind(store->value.dictionary, psNameObject(category, false));
  PsDictionary* encodings = existing != nullptr ? existing->value.dictionary : psDictionaryNew(m, 8);
  if (encodings == nullptr) return psAllocationStatus(m);
  int32_t status = psDictionaryPut(m, store->value.dictionary, psNameObject(category, false), psDictionaryObject(encodings));
  if (status == PS_OK) status = psDictionaryPut(m, encodings, psNameObject(name, false), encoding);
  return status;
}

static const char* const ENCODING_NAMES[] = {"StandardEncoding", "ISOLatin1Encoding"};

// Builds the machine's stacks and dictionaries. Returns a PsStatus.
static int32_t setUpMachine(PsMachine* m, KernelFileSource* fileSource) {
  // The stacks and the file's buffer are written before they are read.
  m->operands =
      static_cast<PsObject*>(psAllocateUnzeroed(m, int32_t(sizeof(PsObject)) * PS_OPERAND_FIRST_CAPACITY));
  m->operandCapacity = PS_OPERAND_FIRST_CAPACITY;
  m->scanStack = static_cast<PsObject*>(psAllocateUnzeroed(m, int32_t(sizeof(PsObject)) * PS_SCAN_STACK_LIMIT));
  m->nameBuckets = static_cast<PsName**>(psAllocate(m, int32_t(sizeof(PsName*)) * PS_NAME_BUCKETS));
  m->file = static_cast<PsStream*>(psAllocate(m, int32_t(sizeof(PsStream))));
  if (m->operands == nullptr || m->scanStack == nullptr || m->nameBuckets == nullptr || m->file == nullptr)
    return psAllocationStatus(m);
  m->file->buffer = static_cast<unsigned char*>(psAllocateUnzeroed(m, PS_FILE_BUFFER_SIZE));
  if (m->file->buffer == nullptr) return psAllocationStatus(m);
  m->file->capacity = PS_FILE_BUFFER_SIZE;
  m->file->source.read = readKernelFile;
  m->file->source.context = fileSource;
  m->file->account = &m->budget;
  m->runningFile = m->file;

  m->systemDictionary = psDictionaryNew(m, 512);
  m->userDictionary = psDictionaryNew(m, 256);
  if (m->systemDictionary == nullptr || m->userDictionary == nullptr) return psAllocationStatus(m);
  int32_t status = psRegisterOperators(m);
  for (const char* name : EMPTY_DICTIONARIES) {
    if (status != PS_OK) break;
    PsDictionary* dictionary = psDictionaryNew(m, 8);
    PsName* key = psInternText(m, name);
    if (dictionary == nullptr || key == nullptr) return psAllocationStatus(m);
    status = psDictionaryPut(m, m->systemDictionary, psNameObject(key, false), psDictionaryObject(dictionary));
  }
  // Font encodings a prologue copies: no glyph is ever shown, so every
  // entry is /.notdef.
  for (const char* name : ENCODING_NAMES) {
    if (status != PS_OK) break;
    PsObject* elements = psNewArray(m, 256);
    PsName* key = psInternText(m, name);
    PsName* notdef = psInternText(m, ".notdef");
    if (elements == nullptr || key == nullptr || notdef == nullptr) return psAllocationStatus(m);
    for (int32_t index = 0; index < 256; index++) elements[index] = psNameObject(notdef, false);
    status = psDictionaryPut(m, m->systemDictionary, psNameObject(key, false), psArray(elements, 256, false));
    if (status == PS_OK) status = defineResource(m, "Encoding", key, psArray(elements, 256, false));
  }
  // The CIDInit procedure set (its operators are in systemdict).
  if (status == PS_OK) {
    PsDictionary* procedures = psDictionaryNew(m, 4);
    PsName* name = psInternText(m, "CIDInit");
    if (procedures == nullptr || name == nullptr) return psAllocationStatus(m);
    status = defineResource(m, "ProcSet", name, psDictionaryObject(procedures));
  }
  if (status != PS_OK) return status;
  m->dictionaries[0] = m->systemDictionary;
  m->dictionaries[1] = m->userDictionary;
  m->dictionaryCount = 2;
  m->graphics.matrix[0] = 1;
  m->graphics.matrix[3] = 1;
  m->graphics.space.kind = PS_SPACE_GRAY;
  return PS_OK;
}

// Why an evaluation found no raster it reads, for the thread's outcome.
struct PsRefusal {
  int32_t reason;  // REASON_*
  int32_t offset;  // in the file, or -1
  char detail[OUTCOME_DETAIL_CAPACITY];
};

// The names of the account's lines, as a refusal names them.
static const char* budgetLineName(int32_t line) {
  switch (line) {
    case PS_BUDGET_STEPS:
      return "evaluation steps";
    case PS_BUDGET_MEMORY:
      return "memory";
    case PS_BUDGET_IMAGE_DATA:
      return "image data";
    case PS_BUDGET_HELD_IMAGE:
      return "rows held whole";
    case PS_BUDGET_PATH_SEGMENTS:
      return "path segments";
    case PS_BUDGET_PAINTED_PIXELS:
      return "painted pixels";
    case PS_BUDGET_IMAGE_PIXELS:
      return "image pixels";
    default:
      return "the evaluation";
  }
}

// The reason an evaluation that ended with `status` gives: a spent budget
// line first (whatever failed after it), then the first refusal the
// program met, an error no `stopped` caught, or a page without an image.
static void concludeRefusal(const PsMachine* m, int32_t status, PsRefusal* refusal) {
  const char* detail = m->refusalDetail;
  refusal->reason = m->refusal;
  refusal->offset = m->refusalOffset;
  if (psBudgetSpent(&m->budget)) {
    refusal->reason = REASON_BUDGET;
    detail = budgetLineName(m->budget.spent);
  } else if (status == PS_STOP) {
    refusal->reason = REASON_LANGUAGE_ERROR;
    detail = m->erringOperator >= 0 ? psOperatorName(m->erringOperator) : "";
    refusal->offset = m->file != nullptr ? int32_t(m->file->origin + m->file->position) : -1;
  } else if ((status == PS_OK || status == PS_DONE) && !m->target->found) {
    refusal->reason = REASON_NO_IMAGE;
    detail = "";
    refusal->offset = -1;
  }
  std::snprintf(refusal->detail, sizeof refusal->detail, "%s", detail);
}

// Runs the file's program for `target` within budgets over `floors`.
// Returns the final PsStatus; a failure leaves its result code in
// *failure, and `refusal` says why no raster came of it. Once a line of
// the account has run out, whatever failed after it (a filter out of
// memory or data, a read cut short) is that refusal.
static int32_t evaluate(int32_t handle, PsImageTarget* target, const PsBudgetFloors& floors, int32_t* failure,
                        PsRefusal* refusal) {
  int32_t status = PS_OK;
  KernelFileSource fileSource = {handle};
  PsMachine* m = nullptr;
  int32_t fileSize = 0;

  *failure = 0;
  std::memset(refusal, 0, sizeof *refusal);
  refusal->offset = -1;
  fileSize = KernelSeek(handle, 0, KERNEL_SEEK_END);
  if (fileSize < 0 || KernelSeek(handle, 0, KERNEL_SEEK_SET) != 0) {
    status = PS_REFUSE;
    refusal->reason = REASON_READ_FAILED;
    goto cleanup;
  }
  m = static_cast<PsMachine*>(KernelAllocate(int32_t(sizeof(PsMachine))));
  if (m == nullptr) {
    status = PS_FAIL;
    *failure = ERR_NO_MEMORY;
    goto cleanup;
  }
  std::memset(m, 0, sizeof *m);
  m->target = target;
  m->refusalOffset = -1;
  m->erringOperator = -1;
  psBudgetForFile(&m->budget, fileSize, floors);
  status = setUpMachine(m, &fileSource);
  // Only PostScript: a DOS EPS file or anything else is not run.
  if (status == PS_OK) {
    unsigned char signature[4];
    if (psStreamRead(m->file, signature, 4) != 4 || std::memcmp(signature, "%!PS", 4) != 0)
      status = psRefuse(m, REASON_NOT_EPS, nullptr);
    // The rest of the header line is a comment.
    int32_t byte = psStreamPeek(m->file);
    while (byte >= 0 && byte != '\r' && byte != '\n') {
      psStreamGet(m->file);
      byte = psStreamPeek(m->file);
    }
  }
  if (status == PS_OK) status = psRunStream(m, m->file);
  if (status == PS_FAIL && psBudgetSpent(&m->budget)) status = PS_REFUSE;
  if (status == PS_FAIL) *failure = m->failure;
  concludeRefusal(m, status, refusal);

cleanup:
  if (m != nullptr) {
    psCloseFilters(m);
    psArenaRelease(&m->arena, &m->budget);
    KernelFree(m);
  }
  return status;
}

// The host's answer from what the image operator found: the page's size
// and depth and the compression text, through the loader kit.
static void describeFoundImage(unsigned char* imageInfo, const PsImageTarget* target) {
  fillImageInfo(imageInfo, FMT_EPS_RASTER, target->width, target->height, target->bitsPerPixel, target->compression);
}

int32_t psimageProbeWithin(int32_t handle, unsigned char* imageInfo, const PsBudgetFloors& floors) {
  PsImageTarget target;
  int32_t failure = 0;
  std::memset(&target, 0, sizeof target);
  target.mode = PS_IMAGE_PROBE;
  PsRefusal refusal;
  int32_t status = evaluate(handle, &target, floors, &failure, &refusal);
  if (status == PS_FAIL && failure == ERR_NO_MEMORY) return ERR_NO_MEMORY;
  if ((status != PS_OK && status != PS_DONE) || !target.found) {
    if (status == PS_FAIL && refusal.reason == REASON_NONE) {
      refusal.reason = failure == ERR_FILE_READ ? REASON_DATA_ENDS : REASON_READ_FAILED;
      std::snprintf(refusal.detail, sizeof refusal.detail, "after %d rows", int(target.delivered));
    }
    moduleNoteRefusal(READER_EVALUATOR, refusal.reason, refusal.offset, refusal.detail);
    return RES_NOT_RECOGNIZED;
  }
  describeFoundImage(imageInfo, &target);
  return RES_SUCCESS;
}

int32_t psimageLoadWithin(int32_t handle, void* loadRequest, unsigned char* imageInfo, const PsBudgetFloors& floors) {
  PsImageTarget target;
  int32_t failure = 0;
  std::memset(&target, 0, sizeof target);
  target.mode = PS_IMAGE_LOAD;
  target.loadRequest = loadRequest;
  target.rows = loadRowTarget(loadRequest, 0);  // the height comes with the first image
  if (target.rows.bitmap == nullptr || target.rows.rowCallback == nullptr) return ERR_FORMAT;
  target.orderSetting = recordGet32(target.rows.bitmap, BitmapField::orderSetting);
  // The size the host's probe found, for a raster drawn in bands.
  if (std::strncmp(reinterpret_cast<const char*>(imageInfo) + ImageInfoField::compression, "PostScript program", 18) == 0) {
    target.expectedWidth = recordGet32(imageInfo, ImageInfoField::width);
    target.expectedHeight = recordGet32(imageInfo, ImageInfoField::height);
  }
  PsRefusal refusal;
  int32_t status = evaluate(handle, &target, floors, &failure, &refusal);
  if (status == PS_FAIL || !target.complete) {
    int32_t reason = refusal.reason;
    char rows[OUTCOME_DETAIL_CAPACITY];
    std::snprintf(rows, sizeof rows, "after %d rows", int(target.delivered));
    if (status == PS_FAIL && failure == ERR_FILE_READ) reason = REASON_DATA_ENDS;
    if (reason == REASON_DATA_ENDS) moduleNoteRefusal(READER_EVALUATOR, reason, -1, rows);
    else if (reason != REASON_NONE) moduleNoteRefusal(READER_EVALUATOR, reason, refusal.offset, refusal.detail);
  }
  if (status == PS_FAIL) return failure;
  if (!target.complete) return ERR_FORMAT;
  describeFoundImage(imageInfo, &target);
  return RES_SUCCESS;
}

int32_t psimageProbe(int32_t handle, unsigned char* imageInfo) {
  return psimageProbeWithin(handle, imageInfo, PS_BUDGET_FLOORS);
}

int32_t psimageLoad(int32_t handle, void* loadRequest, unsigned char* imageInfo) {
  return psimageLoadWithin(handle, loadRequest, imageInfo, PS_BUDGET_FLOORS);
}
