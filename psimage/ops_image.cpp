// The image operators: `image` (five operands or a dictionary),
// `colorimage` (one source or one per component), `imagemask`, and
// `showpage`, which ends the page. The operands are read into a
// PsImageRequest; drawing it is psDrawImage's work.
#include <cmath>
#include <cstring>

#include "interface/outcome_record.h"
#include "psimage/image_request.h"
#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

static bool validBits(int32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 12 || bits == 16;
}

static void identityDecode(PsImageRequest* request) {
  double maximum = request->space.kind == PS_SPACE_INDEXED ? double((1 << request->bitsPerComponent) - 1) : 1.0;
  for (int32_t component = 0; component < 4; component++) {
    request->decode[2 * component] = 0;
    request->decode[2 * component + 1] = maximum;
  }
}

static bool validSource(const PsObject& source) {
  return psIsProcedure(source) || source.type == PS_FILE || source.type == PS_STRING;
}

// width height bits matrix source: the common five operands at `depth`.
static int32_t readFiveOperands(PsMachine* m, int32_t depth, PsImageRequest* request, bool mask) {
  if (!psHave(m, depth + 5)) return psError(m);
  PsObject bits = *psTop(m, depth + 2);
  if (!psGetInteger(*psTop(m, depth + 4), &request->width) || !psGetInteger(*psTop(m, depth + 3), &request->height) ||
      !psGetMatrix(*psTop(m, depth + 1), request->matrix))
    return psError(m);
  if (mask) {
    if (bits.type != PS_BOOLEAN) return psError(m);
    request->bitsPerComponent = 1;
    request->decode[0] = bits.value.integer ? 1 : 0;
    request->decode[1] = bits.value.integer ? 0 : 1;
  } else if (!psGetInteger(bits, &request->bitsPerComponent)) {
    return psError(m);
  }
  return PS_OK;
}

// The dictionary form of image and imagemask.
static int32_t readImageDictionary(PsMachine* m, PsDictionary* dictionary, PsImageRequest* request, bool mask) {
  PsObject* type = psDictionaryFindText(m, dictionary, "ImageType");
  PsObject* width = psDictionaryFindText(m, dictionary, "Width");
  PsObject* height = psDictionaryFindText(m, dictionary, "Height");
  PsObject* bits = psDictionaryFindText(m, dictionary, "BitsPerComponent");
  PsObject* matrix = psDictionaryFindText(m, dictionary, "ImageMatrix");
  PsObject* source = psDictionaryFindText(m, dictionary, "DataSource");
  PsObject* decode = psDictionaryFindText(m, dictionary, "Decode");
  PsObject* multiple = psDictionaryFindText(m, dictionary, "MultipleDataSources");
  int32_t imageType = 0;
  if (type == nullptr || !psGetInteger(*type, &imageType)) return psError(m);
  if (imageType != 1) return psRefuse(m, REASON_UNSUPPORTED, "an ImageType other than 1");  // masked images
  if (width == nullptr || height == nullptr || matrix == nullptr || source == nullptr ||
      !psGetInteger(*width, &request->width) || !psGetInteger(*height, &request->height) ||
      !psGetMatrix(*matrix, request->matrix))
    return psError(m);
  request->bitsPerComponent = 1;
  if (!mask && (bits == nullptr || !psGetInteger(*bits, &request->bitsPerComponent))) return psError(m);
  if (!validBits(request->bitsPerComponent)) return psError(m);
  identityDecode(request);
  if (decode != nullptr) {
    if (decode->type != PS_ARRAY || decode->length != 2 * request->components) return psError(m);
    for (int32_t index = 0; index < decode->length; index++) {
      // A value that is not finite would reach the sample maps' integer
      // conversions as NaN: a range error, as for any operand out of range.
      if (!psGetNumber(decode->value.elements[index], &request->decode[index])) return psError(m);
      if (!std::isfinite(request->decode[index])) return psError(m);
    }
  }
  // MultipleDataSources: an array of one source per component, one
  // element in a one-component space (where a lone source is taken too).
  bool many = multiple != nullptr && multiple->type == PS_BOOLEAN && multiple->value.integer;
  if (many && request->components == 1 && (source->type != PS_ARRAY || source->executable)) many = false;
  if (many) {
    if (source->type != PS_ARRAY || source->executable || source->length != request->components) return psError(m);
    for (int32_t index = 0; index < request->components; index++) request->sources[index] = source->value.elements[index];
    request->sourceCount = request->components;
  } else {
    request->sources[0] = *source;
    request->sourceCount = 1;
  }
  return PS_OK;
}

static int32_t componentsOfSpace(int32_t kind) {
  return kind == PS_SPACE_RGB ? 3 : kind == PS_SPACE_CMYK ? 4 : 1;
}

static int32_t finishRequest(PsMachine* m, PsImageRequest* request, int32_t operandCount) {
  if (request->width <= 0 || request->height <= 0 || !validBits(request->bitsPerComponent)) return psError(m);
  for (int32_t index = 0; index < request->sourceCount; index++) {
    if (!validSource(request->sources[index])) return psError(m);
  }
  psPop(m, operandCount);
  return psDrawImage(m, request);
}

static int32_t opImage(PsMachine* m) {
  PsImageRequest request;
  std::memset(&request, 0, sizeof request);
  if (psHave(m, 1) && psTop(m, 0)->type == PS_DICTIONARY) {
    request.space = m->graphics.space;
    if (request.space.kind == PS_SPACE_OTHER) return psRefuse(m, REASON_UNSUPPORTED, "an image in this colour space");
    request.components = componentsOfSpace(request.space.kind);
    int32_t status = readImageDictionary(m, psTop(m, 0)->value.dictionary, &request, false);
    if (status != PS_OK) return status;
    return finishRequest(m, &request, 1);
  }
  // The five-operand form draws in DeviceGray whatever the current space.
  request.space.kind = PS_SPACE_GRAY;
  request.components = 1;
  int32_t status = readFiveOperands(m, 0, &request, false);
  if (status != PS_OK) return status;
  identityDecode(&request);
  request.sources[0] = *psTop(m, 0);
  request.sourceCount = 1;
  return finishRequest(m, &request, 5);
}

static int32_t opColorimage(PsMachine* m) {
  PsImageRequest request;
  int32_t components = 0;
  std::memset(&request, 0, sizeof request);
  if (!psHave(m, 2) || !psGetInteger(*psTop(m, 0), &components) || psTop(m, 1)->type != PS_BOOLEAN)
    return psError(m);
  bool multiple = psTop(m, 1)->value.integer != 0;
  if (components != 1 && components != 3 && components != 4) return psError(m);
  int32_t sources = multiple ? components : 1;
  request.components = components;
  request.space.kind = components == 1 ? PS_SPACE_GRAY : components == 3 ? PS_SPACE_RGB : PS_SPACE_CMYK;
  int32_t status = readFiveOperands(m, 2 + sources - 1, &request, false);
  if (status != PS_OK) return status;
  identityDecode(&request);
  for (int32_t index = 0; index < sources; index++) request.sources[index] = *psTop(m, 2 + sources - 1 - index);
  request.sourceCount = sources;
  return finishRequest(m, &request, 4 + sources + 2);
}

static int32_t opImagemask(PsMachine* m) {
  PsImageRequest request;
  std::memset(&request, 0, sizeof request);
  request.isMask = 1;
  request.components = 1;
  request.space.kind = PS_SPACE_GRAY;
  if (psHave(m, 1) && psTop(m, 0)->type == PS_DICTIONARY) {
    int32_t status = readImageDictionary(m, psTop(m, 0)->value.dictionary, &request, true);
    if (status != PS_OK) return status;
    return finishRequest(m, &request, 1);
  }
  int32_t status = readFiveOperands(m, 0, &request, true);
  if (status != PS_OK) return status;
  request.sources[0] = *psTop(m, 0);
  request.sourceCount = 1;
  return finishRequest(m, &request, 5);
}

static int32_t opShowpage(PsMachine* m) { return PS_DONE; }
static int32_t opCopypage(PsMachine* m) { return PS_OK; }

const PsOperatorEntry PS_IMAGE_OPERATORS[] = {
    {"image", opImage}, {"colorimage", opColorimage}, {"imagemask", opImagemask},
    {"showpage", opShowpage}, {"copypage", opCopypage},
};
const int32_t PS_IMAGE_OPERATOR_COUNT = int32_t(sizeof PS_IMAGE_OPERATORS / sizeof PS_IMAGE_OPERATORS[0]);
