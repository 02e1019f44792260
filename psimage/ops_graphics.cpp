// The graphics state as far as it decides what a raster looks like: the
// CTM and its operators, colour spaces and colours (to know a white page
// background when one is filled), gsave and grestore. Path construction,
// line and screen parameters take their operands and change nothing.
// Painting other than a white background before the image makes the file
// not a raster image.
#include <cmath>
#include <cstring>

#include "interface/outcome_record.h"
#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

// ---- Matrices ------------------------------------------------------------------

// r = a x b in the language's row-vector convention (a applied first).
static void multiply(const double* a, const double* b, double* r) {
  double out[6];
  out[0] = a[0] * b[0] + a[1] * b[2];
  out[1] = a[0] * b[1] + a[1] * b[3];
  out[2] = a[2] * b[0] + a[3] * b[2];
  out[3] = a[2] * b[1] + a[3] * b[3];
  out[4] = a[4] * b[0] + a[5] * b[2] + b[4];
  out[5] = a[4] * b[1] + a[5] * b[3] + b[5];
  std::memcpy(r, out, sizeof out);
}

bool psInvertMatrix(const double* m, double* inverse) {
  double determinant = m[0] * m[3] - m[1] * m[2];
  if (determinant == 0 || !std::isfinite(determinant)) return false;
  double out[6];
  out[0] = m[3] / determinant;
  out[1] = -m[1] / determinant;
  out[2] = -m[2] / determinant;
  out[3] = m[0] / determinant;
  out[4] = (m[2] * m[5] - m[3] * m[4]) / determinant;
  out[5] = (m[1] * m[4] - m[0] * m[5]) / determinant;
  std::memcpy(inverse, out, sizeof out);
  return true;
}
void psMultiplyMatrices(const double* first, const double* second, double* result) { multiply(first, second, result); }

// Reads a 6-element array of numbers.
bool psGetMatrix(const PsObject& object, double* matrix) {
  if (object.type != PS_ARRAY || object.length != 6) return false;
  for (int32_t index = 0; index < 6; index++) {
    if (!psGetNumber(object.value.elements[index], &matrix[index])) return false;
  }
  return true;
}
static void putMatrix(const PsObject& object, const double* matrix) {
  for (int32_t index = 0; index < 6; index++) object.value.elements[index] = psReal(matrix[index]);
}
static bool topIsMatrix(PsMachine* m) {
  double scratch[6];
  return psHave(m, 1) && psGetMatrix(*psTop(m, 0), scratch);
}

static int32_t opMatrix(PsMachine* m) {
  PsObject* elements = psNewArray(m, 6);
  if (elements == nullptr) return psAllocationStatus(m);
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  PsObject array = psArray(elements, 6, false);
  putMatrix(array, identity);
  return psPush(m, array);
}
static int32_t opIdentmatrix(PsMachine* m) {
  if (!topIsMatrix(m)) return psError(m);
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  putMatrix(*psTop(m, 0), identity);
  return PS_OK;
}
static int32_t opCurrentmatrix(PsMachine* m) {
  if (!topIsMatrix(m)) return psError(m);
  putMatrix(*psTop(m, 0), m->graphics.matrix);
  return PS_OK;
}
static int32_t opDefaultmatrix(PsMachine* m) { return opIdentmatrix(m); }
static int32_t opSetmatrix(PsMachine* m) {
  if (!psHave(m, 1) || !psGetMatrix(*psTop(m, 0), m->graphics.matrix)) return psError(m);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opInitmatrix(PsMachine* m) {
  static const double identity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(m->graphics.matrix, identity, sizeof identity);
  return PS_OK;
}

// Applies `transform` to the CTM, or with a matrix operand on top, stores
// transform into it instead (the operand forms of translate, scale, rotate).
static int32_t applyTransform(PsMachine* m, const double* transform, int32_t numberOperands, bool withMatrix) {
  if (withMatrix) {
    PsObject matrix = *psTop(m, 0);
    putMatrix(matrix, transform);
    psPop(m, numberOperands + 1);
    return psPush(m, matrix);
  }
  multiply(transform, m->graphics.matrix, m->graphics.matrix);
  psPop(m, numberOperands);
  return PS_OK;
}
static int32_t twoNumbers(PsMachine* m, int32_t depth, double* x, double* y) {
  if (!psHave(m, depth + 2) || !psGetNumber(*psTop(m, depth + 1), x) || !psGetNumber(*psTop(m, depth), y))
    return psError(m);
  return PS_OK;
}
static int32_t opTranslate(PsMachine* m) {
  bool withMatrix = topIsMatrix(m);
  double x, y;
  if (twoNumbers(m, withMatrix ? 1 : 0, &x, &y) != PS_OK) return psError(m);
  double transform[6] = {1, 0, 0, 1, x, y};
  return applyTransform(m, transform, 2, withMatrix);
}
static int32_t opScale(PsMachine* m) {
  bool withMatrix = topIsMatrix(m);
  double x, y;
  if (twoNumbers(m, withMatrix ? 1 : 0, &x, &y) != PS_OK) return psError(m);
  double transform[6] = {x, 0, 0, y, 0, 0};
  return applyTransform(m, transform, 2, withMatrix);
}
static int32_t opRotate(PsMachine* m) {
  bool withMatrix = topIsMatrix(m);
  double angle;
  if (!psHave(m, withMatrix ? 2 : 1) || !psGetNumber(*psTop(m, withMatrix ? 1 : 0), &angle)) return psError(m);
  double radians = angle * PS_PI / 180;
  double c = std::cos(radians), s = std::sin(radians);
  // Quarter turns are exact, so a 90-degree rotation is seen as one.
  double turns = angle / 90;
  if (std::fabs(turns - std::round(turns)) < 1e-9) {
    int32_t quarter = int32_t(std::fmod(std::fmod(std::round(turns), 4) + 4, 4));
    c = quarter == 0 ? 1 : quarter == 2 ? -1 : 0;
    s = quarter == 1 ? 1 : quarter == 3 ? -1 : 0;
  }
  double transform[6] = {c, s, -s, c, 0, 0};
  return applyTransform(m, transform, 1, withMatrix);
}
static int32_t opConcat(PsMachine* m) {
  double transform[6];
  if (!psHave(m, 1) || !psGetMatrix(*psTop(m, 0), transform)) return psError(m);
  multiply(transform, m->graphics.matrix, m->graphics.matrix);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opConcatmatrix(PsMachine* m) {
  double a[6], b[6], r[6];
  if (!psHave(m, 3) || !psGetMatrix(*psTop(m, 2), a) || !psGetMatrix(*psTop(m, 1), b) || !topIsMatrix(m))
    return psError(m);
  multiply(a, b, r);
  PsObject result = *psTop(m, 0);
  putMatrix(result, r);
  psPop(m, 3);
  return psPush(m, result);
}
static int32_t opInvertmatrix(PsMachine* m) {
  double a[6], r[6];
  if (!psHave(m, 2) || !psGetMatrix(*psTop(m, 1), a) || !topIsMatrix(m) || !psInvertMatrix(a, r)) return psError(m);
  PsObject result = *psTop(m, 0);
  putMatrix(result, r);
  psPop(m, 2);
  return psPush(m, result);
}
// transform, itransform, dtransform, idtransform: with the CTM or a matrix operand.
static int32_t transformPoint(PsMachine* m, bool inverse, bool distance) {
  bool withMatrix = topIsMatrix(m);
  double matrix[6], x, y;
  if (twoNumbers(m, withMatrix ? 1 : 0, &x, &y) != PS_OK) return psError(m);
  if (withMatrix) psGetMatrix(*psTop(m, 0), matrix);
  else std::memcpy(matrix, m->graphics.matrix, sizeof matrix);
  if (inverse && !psInvertMatrix(matrix, matrix)) return psError(m);
  double tx = distance ? 0 : matrix[4], ty = distance ? 0 : matrix[5];
  double u = matrix[0] * x + matrix[2] * y + tx;
  double v = matrix[1] * x + matrix[3] * y + ty;
  psPop(m, withMatrix ? 3 : 2);
  int32_t status = psPush(m, psReal(u));
  if (status == PS_OK) status = psPush(m, psReal(v));
  return status;
}
static int32_t opTransform(PsMachine* m) { return transformPoint(m, false, false); }
static int32_t opItransform(PsMachine* m) { return transformPoint(m, true, false); }
static int32_t opDtransform(PsMachine* m) { return transformPoint(m, false, true); }
static int32_t opIdtransform(PsMachine* m) { return transformPoint(m, true, true); }

// ---- gsave and grestore ------------------------------------------------------------

int32_t psGraphicsSave(PsMachine* m, int32_t saveLevel) {
  if (m->graphicsDepth >= PS_GRAPHICS_STACK_LIMIT) return psRefuse(m, REASON_LIMIT, "the graphics state stack");
  m->graphicsStack[m->graphicsDepth] = m->graphics;
  m->graphicsStack[m->graphicsDepth].saveLevel = saveLevel;
  m->graphicsDepth++;
  return PS_OK;
}
void psGraphicsRestoreTo(PsMachine* m, int32_t saveLevel) {
  while (m->graphicsDepth > 0) {
    PsGraphicsState* state = &m->graphicsStack[--m->graphicsDepth];
    if (state->saveLevel == 0 || state->saveLevel > saveLevel) continue;
    m->graphics = *state;
    m->graphics.saveLevel = 0;
    return;
  }
}
static int32_t opGsave(PsMachine* m) { return psGraphicsSave(m, 0); }
// The state the job starts with: the job runs inside a save of its own,
// made before the program's first line, and grestore with nothing of the
// program's saved brings that state back.
static void restoreJobState(PsMachine* m) {
  PsGraphicsState job = {};
  job.matrix[0] = 1;
  job.matrix[3] = 1;
  job.space.kind = PS_SPACE_GRAY;
  m->graphics = job;
}
// grestore stops at a save's state and keeps it for restore.
static int32_t opGrestore(PsMachine* m) {
  if (m->graphicsDepth == 0) {
    restoreJobState(m);
    return PS_OK;
  }
  PsGraphicsState* state = &m->graphicsStack[m->graphicsDepth - 1];
  m->graphics = *state;
  m->graphics.saveLevel = 0;
  if (state->saveLevel == 0) m->graphicsDepth--;
  return PS_OK;
}
static int32_t opGrestoreall(PsMachine* m) {
  while (m->graphicsDepth > 0 && m->graphicsStack[m->graphicsDepth - 1].saveLevel == 0) opGrestore(m);
  return opGrestore(m);
}
// gstate objects: a copy of the graphics state the program can keep.
static int32_t opGstate(PsMachine* m) {
  PsGraphicsState* copy = static_cast<PsGraphicsState*>(psAllocate(m, int32_t(sizeof(PsGraphicsState))));
  if (copy == nullptr) return psAllocationStatus(m);
  *copy = m->graphics;
  PsObject object = {};
  object.type = PS_GSTATE;
  object.value.graphicsState = copy;
  return psPush(m, object);
}
static int32_t opCurrentgstate(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_GSTATE) return psError(m);
  *static_cast<PsGraphicsState*>(psTop(m, 0)->value.graphicsState) = m->graphics;
  return PS_OK;
}
static int32_t opSetgstate(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_GSTATE) return psError(m);
  m->graphics = *static_cast<PsGraphicsState*>(psTop(m, 0)->value.graphicsState);
  m->graphics.saveLevel = 0;
  psPop(m, 1);
  return PS_OK;
}
static int32_t opInitgraphics(PsMachine* m) {
  opInitmatrix(m);
  m->graphics.colorIsWhite = 0;
  return PS_OK;
}

// ---- Colour --------------------------------------------------------------------------

// Takes `count` numbers; false when they are not there.
static bool takeNumbers(PsMachine* m, int32_t count, double* values) {
  if (!psHave(m, count)) return false;
  for (int32_t index = 0; index < count; index++) {
    if (!psGetNumber(*psTop(m, count - 1 - index), &values[index])) return false;
  }
  psPop(m, count);
  return true;
}
static int32_t opSetgray(PsMachine* m) {
  double v[1];
  if (!takeNumbers(m, 1, v)) return psError(m);
  m->graphics.space.kind = PS_SPACE_GRAY;
  m->graphics.colorIsWhite = v[0] >= 1;
  return PS_OK;
}
static int32_t opSetrgbcolor(PsMachine* m) {
  double v[3];
  if (!takeNumbers(m, 3, v)) return psError(m);
  m->graphics.space.kind = PS_SPACE_RGB;
  m->graphics.colorIsWhite = v[0] >= 1 && v[1] >= 1 && v[2] >= 1;
  return PS_OK;
}
static int32_t opSethsbcolor(PsMachine* m) {
  double v[3];
  if (!takeNumbers(m, 3, v)) return psError(m);
  m->graphics.space.kind = PS_SPACE_RGB;
  m->graphics.colorIsWhite = v[1] <= 0 && v[2] >= 1;
  return PS_OK;
}
static int32_t opSetcmykcolor(PsMachine* m) {
  double v[4];
  if (!takeNumbers(m, 4, v)) return psError(m);
  m->graphics.space.kind = PS_SPACE_CMYK;
  m->graphics.colorIsWhite = v[0] <= 0 && v[1] <= 0 && v[2] <= 0 && v[3] <= 0;
  return PS_OK;
}
static int32_t componentsOf(int32_t kind) {
  return kind == PS_SPACE_RGB ? 3 : kind == PS_SPACE_CMYK ? 4 : 1;
}
static int32_t opSetcolor(PsMachine* m) {
  const PsColorSpace& space = m->graphics.space;
  int32_t count = componentsOf(space.kind);
  double v[4] = {0, 0, 0, 0};
  if (!takeNumbers(m, count, v)) return psError(m);
  bool white = false;
  if (space.kind == PS_SPACE_GRAY) white = v[0] >= 1;
  if (space.kind == PS_SPACE_RGB) white = v[0] >= 1 && v[1] >= 1 && v[2] >= 1;
  if (space.kind == PS_SPACE_CMYK) white = v[0] <= 0 && v[1] <= 0 && v[2] <= 0 && v[3] <= 0;
  m->graphics.colorIsWhite = white;
  return PS_OK;
}

static int32_t spaceKindOfName(const PsName* name) {
  if (std::strcmp(name->text, "DeviceGray") == 0 || std::strcmp(name->text, "G") == 0) return PS_SPACE_GRAY;
  if (std::strcmp(name->text, "DeviceRGB") == 0 || std::strcmp(name->text, "RGB") == 0) return PS_SPACE_RGB;
  if (std::strcmp(name->text, "DeviceCMYK") == 0 || std::strcmp(name->text, "CMYK") == 0) return PS_SPACE_CMYK;
  if (std::strcmp(name->text, "Indexed") == 0 || std::strcmp(name->text, "I") == 0) return PS_SPACE_INDEXED;
  return PS_SPACE_OTHER;
}

// A base space: a name or a one-element array of one.
static int32_t baseKindOf(const PsObject& object) {
  if (object.type == PS_NAME) return spaceKindOfName(object.value.name);
  if (object.type == PS_ARRAY && object.length >= 1 && object.value.elements[0].type == PS_NAME) {
    int32_t kind = spaceKindOfName(object.value.elements[0].value.name);
    if (object.length == 1 && kind != PS_SPACE_INDEXED) return kind;
  }
  return PS_SPACE_OTHER;
}

// CIE-based and ICC-based spaces stand for the device space with as many
// components: their samples are delivered as they are, without colour
// management (sRGB, what producers write there, is what a device RGB
// image is taken to be).
static int32_t calibratedKind(PsMachine* m, const PsObject& array) {
  const char* family = array.value.elements[0].value.name->text;
  if (std::strcmp(family, "CIEBasedABC") == 0 || std::strcmp(family, "CIEBasedDEF") == 0) return PS_SPACE_RGB;
  if (std::strcmp(family, "CIEBasedA") == 0) return PS_SPACE_GRAY;
  if (std::strcmp(family, "CIEBasedDEFG") == 0) return PS_SPACE_CMYK;
  if (std::strcmp(family, "ICCBased") == 0 && array.length == 2 && array.value.elements[1].type == PS_DICTIONARY) {
    PsObject* count = psDictionaryFindText(m, array.value.elements[1].value.dictionary, "N");
    int32_t components = 0;
    if (count != nullptr && psGetInteger(*count, &components)) {
      if (components == 1) return PS_SPACE_GRAY;
      if (components == 3) return PS_SPACE_RGB;
      if (components == 4) return PS_SPACE_CMYK;
    }
  }
  return PS_SPACE_OTHER;
}

// Reads a colour space operand; PS_SPACE_OTHER for anything the image
// delivery cannot show (the file is then read only if no image uses it).
int32_t psReadColorSpace(PsMachine* m, const PsObject& object, PsColorSpace* space) {
  std::memset(space, 0, sizeof *space);
  space->kind = PS_SPACE_OTHER;
  if (object.type == PS_NAME) {
    space->kind = spaceKindOfName(object.value.name);
    if (space->kind == PS_SPACE_INDEXED) space->kind = PS_SPACE_OTHER;
    return PS_OK;
  }
  if (object.type != PS_ARRAY || object.length < 1 || object.value.elements[0].type != PS_NAME) return psError(m);
  int32_t kind = spaceKindOfName(object.value.elements[0].value.name);
  int32_t calibrated = calibratedKind(m, object);
  if (calibrated != PS_SPACE_OTHER) {
    space->kind = calibrated;
    return PS_OK;
  }
  if (kind != PS_SPACE_INDEXED) {
    space->kind = object.length == 1 ? kind : PS_SPACE_OTHER;
    return PS_OK;
  }
  if (object.length != 4) return psError(m);
  int32_t base = baseKindOf(object.value.elements[1]);
  const PsObject& baseObject = object.value.elements[1];
  if (base == PS_SPACE_OTHER && baseObject.type == PS_ARRAY && baseObject.length >= 1 &&
      baseObject.value.elements[0].type == PS_NAME)
    base = calibratedKind(m, baseObject);
  int32_t highValue = 0;
  if (!psGetInteger(object.value.elements[2], &highValue) || highValue < 0 || highValue > 4095) return psError(m);
  const PsObject& lookup = object.value.elements[3];
  if (base == PS_SPACE_OTHER || lookup.type != PS_STRING) return PS_OK;  // a lookup procedure: not read
  int32_t needed = (highValue + 1) * componentsOf(base);
  if (lookup.length < needed) return psError(m);
  space->kind = PS_SPACE_INDEXED;
  space->baseKind = base;
  space->highValue = highValue;
  space->lookup = lookup.value.bytes;
  space->lookupLength = lookup.length;
  return PS_OK;
}

static int32_t opSetcolorspace(PsMachine* m) {
  PsColorSpace space;
  if (!psHave(m, 1)) return psError(m);
  int32_t status = psReadColorSpace(m, *psTop(m, 0), &space);
  if (status != PS_OK) return status;
  psPop(m, 1);
  m->graphics.space = space;
  m->graphics.colorIsWhite = 0;  // the initial colour of every space is not white, CMYK's is black
  return PS_OK;
}
static int32_t opCurrentcolorspace(PsMachine* m) {
  const char* text = m->graphics.space.kind == PS_SPACE_RGB ? "DeviceRGB"
                     : m->graphics.space.kind == PS_SPACE_CMYK ? "DeviceCMYK" : "DeviceGray";
  PsObject* elements = psNewArray(m, 1);
  PsName* name = psInternText(m, text);
  if (elements == nullptr || name == nullptr) return psAllocationStatus(m);
  elements[0] = psNameObject(name, false);
  return psPush(m, psArray(elements, 1, false));
}
static int32_t pushZeros(PsMachine* m, int32_t count) {
  int32_t status = PS_OK;
  for (int32_t index = 0; index < count && status == PS_OK; index++) status = psPush(m, psInteger(0));
  return status;
}
static int32_t opCurrentgray(PsMachine* m) { return pushZeros(m, 1); }
static int32_t opCurrentrgbcolor(PsMachine* m) { return pushZeros(m, 3); }
static int32_t opCurrentcmykcolor(PsMachine* m) { return pushZeros(m, 4); }

// ---- Parameters without effect ---------------------------------------------------------

static int32_t popCount(PsMachine* m, int32_t count) {
  if (!psHave(m, count)) return psError(m);
  psPop(m, count);
  return PS_OK;
}
static int32_t opPop1(PsMachine* m) { return popCount(m, 1); }
static int32_t opPop2(PsMachine* m) { return popCount(m, 2); }
static int32_t opPop3(PsMachine* m) { return popCount(m, 3); }
static int32_t opPop4(PsMachine* m) { return popCount(m, 4); }
static int32_t opPop12(PsMachine* m) { return popCount(m, 12); }
static int32_t opNothing(PsMachine* m) { return PS_OK; }
static int32_t opNewpath(PsMachine* m) {
  m->graphics.pathHasSegments = 0;
  return PS_OK;
}
// Path segments take their operands and leave a path that would paint.
static int32_t addSegment(PsMachine* m, int32_t operands) {
  int32_t status = popCount(m, operands);
  if (status == PS_OK) m->graphics.pathHasSegments = 1;
  return status;
}
static int32_t opLineto(PsMachine* m) { return addSegment(m, 2); }
static int32_t opLineto0(PsMachine* m) { return addSegment(m, 0); }
static int32_t opCurveto(PsMachine* m) { return addSegment(m, 6); }
static int32_t opArc(PsMachine* m) { return addSegment(m, 5); }
static int32_t pushEmptyProcedure(PsMachine* m) { return psPush(m, psArray(nullptr, 0, true)); }
static int32_t opCurrentscreen(PsMachine* m) {
  int32_t status = psPush(m, psInteger(60));
  if (status == PS_OK) status = psPush(m, psInteger(45));
  if (status == PS_OK) status = pushEmptyProcedure(m);
  return status;
}
static int32_t opCurrentlinewidth(PsMachine* m) { return psPush(m, psInteger(1)); }
static int32_t opCurrentcolortransfer(PsMachine* m) {
  int32_t status = PS_OK;
  for (int32_t index = 0; index < 4 && status == PS_OK; index++) status = pushEmptyProcedure(m);
  return status;
}
static int32_t opCurrentFalse(PsMachine* m) { return psPush(m, psBoolean(false)); }
static int32_t opCurrentZero(PsMachine* m) { return psPush(m, psInteger(0)); }
static int32_t opCurrentdash(PsMachine* m) {
  int32_t status = psPush(m, psArray(nullptr, 0, false));
  if (status == PS_OK) status = psPush(m, psInteger(0));
  return status;
}
static int32_t opEmptyDictionary(PsMachine* m) {
  PsDictionary* dictionary = psDictionaryNew(m, 4);
  if (dictionary == nullptr) return psAllocationStatus(m);
  return psPush(m, psDictionaryObject(dictionary));
}
// The page device as a prologue asks about it: a Letter page at 72 dpi.
// Nothing here depends on it; setpagedevice changes nothing.
static int32_t numberPair(PsMachine* m, double first, double second, PsObject* pair) {
  PsObject* elements = psNewArray(m, 2);
  if (elements == nullptr) return psAllocationStatus(m);
  elements[0] = psReal(first);
  elements[1] = psReal(second);
  *pair = psArray(elements, 2, false);
  return PS_OK;
}
static int32_t opCurrentpagedevice(PsMachine* m) {
  PsDictionary* device = psDictionaryNew(m, 4);
  PsName* pageSize = psInternText(m, "PageSize");
  PsName* resolution = psInternText(m, "HWResolution");
  if (device == nullptr || pageSize == nullptr || resolution == nullptr) return psAllocationStatus(m);
  PsObject pair;
  int32_t status = numberPair(m, 612, 792, &pair);
  if (status == PS_OK) status = psDictionaryPut(m, device, psNameObject(pageSize, false), pair);
  if (status == PS_OK) status = numberPair(m, 72, 72, &pair);
  if (status == PS_OK) status = psDictionaryPut(m, device, psNameObject(resolution, false), pair);
  if (status == PS_OK) status = psPush(m, psDictionaryObject(device));
  return status;
}
static int32_t opCurrentpoint(PsMachine* m) { return pushZeros(m, 2); }
static int32_t opPathbbox(PsMachine* m) { return pushZeros(m, 4); }
// rectclip and rectfill take four numbers, or an array or string of them.
static int32_t popRectangle(PsMachine* m) {
  if (psHave(m, 1) && (psTop(m, 0)->type == PS_ARRAY || psTop(m, 0)->type == PS_STRING)) return popCount(m, 1);
  return popCount(m, 4);
}
static int32_t opRectclip(PsMachine* m) { return popRectangle(m); }

// ---- Painting -------------------------------------------------------------------------

// A fill of white before any image is the page background; anything else
// paints something that is not the raster.
static int32_t backgroundOnly(PsMachine* m) {
  return m->graphics.colorIsWhite && m->imagesDrawn == 0 ? int32_t(PS_OK) : psRefuse(m, REASON_PAINTS, nullptr);
}
// Filling or stroking an empty path (or one of moves only) paints nothing;
// either way the path is consumed.
static int32_t opFill(PsMachine* m) {
  int32_t status = m->graphics.pathHasSegments ? backgroundOnly(m) : int32_t(PS_OK);
  m->graphics.pathHasSegments = 0;
  return status;
}
static int32_t opStroke(PsMachine* m) {
  int32_t status = m->graphics.pathHasSegments ? psRefuse(m, REASON_PAINTS, "stroke") : int32_t(PS_OK);
  m->graphics.pathHasSegments = 0;
  return status;
}
static int32_t opRectfill(PsMachine* m) {
  int32_t status = backgroundOnly(m);
  if (status == PS_OK) status = popRectangle(m);
  return status;
}
static int32_t opPaints(PsMachine* m) { return psRefuse(m, REASON_PAINTS, nullptr); }

// Patterns may be made in a prologue; painting with one is not a raster.
static int32_t opMakepattern(PsMachine* m) {
  if (!psHave(m, 2) || psTop(m, 1)->type != PS_DICTIONARY) return psError(m);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opSetpattern(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  psPop(m, 1);
  m->graphics.space.kind = PS_SPACE_OTHER;
  m->graphics.colorIsWhite = 0;
  return PS_OK;
}

// ---- Fonts ------------------------------------------------------------------------
// Selecting a font paints nothing: a prologue may set one up without ever
// showing text. A font here is an empty dictionary; every operator that
// shows or measures text ends the evaluation, so a file that uses one is
// not read.
static int32_t opFindfont(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsDictionary* font = psDictionaryNew(m, 4);
  if (font == nullptr) return psAllocationStatus(m);
  *psTop(m, 0) = psDictionaryObject(font);
  return PS_OK;
}
static int32_t opScalefont(PsMachine* m) {
  if (!psHave(m, 2) || psTop(m, 1)->type != PS_DICTIONARY) return psError(m);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opDefinefont(PsMachine* m) {
  if (!psHave(m, 2) || psTop(m, 0)->type != PS_DICTIONARY) return psError(m);
  *psTop(m, 1) = *psTop(m, 0);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opSetfont(PsMachine* m) {
  if (!psHave(m, 1) || psTop(m, 0)->type != PS_DICTIONARY) return psError(m);
  psPop(m, 1);
  return PS_OK;
}

const PsOperatorEntry PS_GRAPHICS_OPERATORS[] = {
    {"matrix", opMatrix}, {"identmatrix", opIdentmatrix}, {"currentmatrix", opCurrentmatrix},
    {"defaultmatrix", opDefaultmatrix}, {"setmatrix", opSetmatrix}, {"initmatrix", opInitmatrix},
    {"translate", opTranslate}, {"scale", opScale}, {"rotate", opRotate}, {"concat", opConcat},
    {"concatmatrix", opConcatmatrix}, {"invertmatrix", opInvertmatrix}, {"transform", opTransform},
    {"itransform", opItransform}, {"dtransform", opDtransform}, {"idtransform", opIdtransform},
    {"gsave", opGsave}, {"grestore", opGrestore}, {"grestoreall", opGrestoreall}, {"initgraphics", opInitgraphics},
    {"gstate", opGstate}, {"currentgstate", opCurrentgstate}, {"setgstate", opSetgstate},
    {"setgray", opSetgray}, {"setrgbcolor", opSetrgbcolor}, {"sethsbcolor", opSethsbcolor},
    {"setcmykcolor", opSetcmykcolor}, {"setcolor", opSetcolor}, {"setcolorspace", opSetcolorspace},
    {"currentcolorspace", opCurrentcolorspace}, {"currentgray", opCurrentgray},
    {"currentrgbcolor", opCurrentrgbcolor}, {"currentcmykcolor", opCurrentcmykcolor},
    {"setlinewidth", opPop1}, {"setlinecap", opPop1}, {"setlinejoin", opPop1}, {"setmiterlimit", opPop1},
    {"setdash", opPop2}, {"setflat", opPop1}, {"setoverprint", opPop1}, {"setstrokeadjust", opPop1},
    {"setsmoothness", opPop1}, {"settransfer", opPop1}, {"setblackgeneration", opPop1},
    {"setundercolorremoval", opPop1}, {"setcolortransfer", opPop4}, {"setscreen", opPop3},
    {"setcolorscreen", opPop12}, {"sethalftone", opPop1}, {"setcolorrendering", opPop1},
    {"setrenderingintent", opPop1}, {"setpagedevice", opPop1}, {"setaccuratescreens", opPop1},
    {"currentscreen", opCurrentscreen}, {"currenttransfer", pushEmptyProcedure},
    {"currentblackgeneration", pushEmptyProcedure}, {"currentundercolorremoval", pushEmptyProcedure},
    {"currentlinewidth", opCurrentlinewidth}, {"currentcolortransfer", opCurrentcolortransfer},
    {"currentoverprint", opCurrentFalse}, {"currentstrokeadjust", opCurrentFalse},
    {"currentsmoothness", opCurrentZero}, {"currentlinecap", opCurrentZero}, {"currentlinejoin", opCurrentZero},
    {"currentmiterlimit", opCurrentlinewidth}, {"currentdash", opCurrentdash},
    {"currentcolorrendering", opEmptyDictionary}, {"currentcolor", opCurrentZero}, {"currentpagedevice", opCurrentpagedevice},
    {"currenthalftone", opEmptyDictionary}, {"currentflat", opCurrentlinewidth},
    {"newpath", opNewpath}, {"closepath", opNothing}, {"moveto", opPop2}, {"lineto", opLineto},
    {"rmoveto", opPop2}, {"rlineto", opLineto}, {"curveto", opCurveto}, {"rcurveto", opCurveto}, {"arc", opArc},
    {"arcn", opArc}, {"arct", opArc}, {"clip", opNothing}, {"eoclip", opNothing}, {"initclip", opNothing},
    {"clippath", opLineto0}, {"rectclip", opRectclip}, {"flattenpath", opNothing}, {"reversepath", opNothing},
    {"currentpoint", opCurrentpoint}, {"pathbbox", opPathbbox}, {"erasepage", opNothing},
    {"fill", opFill}, {"eofill", opFill}, {"rectfill", opRectfill},
    {"findfont", opFindfont}, {"scalefont", opScalefont}, {"makefont", opScalefont},
    {"definefont", opDefinefont}, {"setfont", opSetfont}, {"selectfont", opPop2}, {"currentfont", opEmptyDictionary},
    {"show", opPaints}, {"ashow", opPaints}, {"widthshow", opPaints}, {"awidthshow", opPaints},
    {"kshow", opPaints}, {"xshow", opPaints}, {"yshow", opPaints}, {"xyshow", opPaints}, {"cshow", opPaints},
    {"glyphshow", opPaints}, {"charpath", opPaints}, {"stringwidth", opPaints}, {"setcharwidth", opPaints},
    {"setcachedevice", opPaints}, {"setcachedevice2", opPaints},
    {"makepattern", opMakepattern}, {"setpattern", opSetpattern},
    {"stroke", opStroke}, {"rectstroke", opPaints}, {"shfill", opPaints}, {"strokepath", opNothing},
};
const int32_t PS_GRAPHICS_OPERATOR_COUNT = int32_t(sizeof PS_GRAPHICS_OPERATORS / sizeof PS_GRAPHICS_OPERATORS[0]);
