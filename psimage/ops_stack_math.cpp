// Operand stack, arithmetic, relational, boolean and bitwise operators.
#include <cmath>
#include <cstring>

#include "psimage/ps_machine.h"
#include "psimage/ps_operator_tables.h"

static int32_t opPop(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  psPop(m, 1);
  return PS_OK;
}
static int32_t opExch(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  PsObject* top = psTop(m, 0);  // the slots once: the stores below need not reload the stack
  PsObject saved = top[0];
  top[0] = top[-1];
  top[-1] = saved;
  return PS_OK;
}
static int32_t opDup(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  return psPush(m, *psTop(m, 0));
}
// Counts are checked against the stack as it is, without adding to them:
// a count near the integer limit must not wrap into a small one.
static int32_t opIndex(PsMachine* m) {
  int32_t n = 0;
  if (!psHave(m, 1) || !psGetInteger(*psTop(m, 0), &n) || n < 0 || n > m->operandCount - 2) return psError(m);
  PsObject* top = psTop(m, 0);
  *top = top[-1 - n];
  return PS_OK;
}
static int32_t opRoll(PsMachine* m) {
  int32_t n = 0, j = 0;
  if (!psHave(m, 2) || !psGetInteger(*psTop(m, 1), &n) || !psGetInteger(*psTop(m, 0), &j) || n < 0 ||
      n > m->operandCount - 2)
    return psError(m);
  psPop(m, 2);
  if (n == 0) return PS_OK;
  int32_t status = psSpendSteps(m, n);
  if (status != PS_OK) return status;
  j %= n;
  if (j < 0) j += n;
  if (j == 0) return PS_OK;
  PsObject* base = m->operands + m->operandCount - n;
  // Three reversals rotate the top n objects by j towards the top.
  auto reverse = [](PsObject* first, PsObject* last) {
    while (first < last) {
      PsObject swap = *first;
      *first++ = *last;
      *last-- = swap;
    }
  };
  reverse(base, base + n - 1);
  reverse(base, base + j - 1);
  reverse(base + j, base + n - 1);
  return PS_OK;
}
static int32_t opClear(PsMachine* m) {
  m->operandCount = 0;
  return PS_OK;
}
static int32_t opCount(PsMachine* m) { return psPush(m, psInteger(m->operandCount)); }
static int32_t opMark(PsMachine* m) { return psPush(m, psMark()); }
static int32_t opClearToMark(PsMachine* m) {
  int32_t depth = -1;
  int32_t status = psFindMark(m, &depth);
  if (status != PS_OK) return status;
  if (depth < 0) return psError(m);
  psPop(m, depth + 1);
  return PS_OK;
}
static int32_t opCountToMark(PsMachine* m) {
  int32_t depth = -1;
  int32_t status = psFindMark(m, &depth);
  if (status != PS_OK) return status;
  if (depth < 0) return psError(m);
  return psPush(m, psInteger(depth));
}

// ---- Arithmetic -----------------------------------------------------------

static PsObject numberResult(double value) { return psReal(value); }

// Integer results that fit stay integers; others become reals.
static PsObject integerOrReal(int64_t value) {
  if (value >= INT32_MIN && value <= INT32_MAX) return psInteger(int32_t(value));
  return psReal(double(value));
}

// Two integer operands, the common case of loop counters and offsets, in
// x and y; add, sub and mul then need no conversion to double (which i386
// pays for on every operand) and no call.
static inline bool integerOperands(PsMachine* m, int64_t* x, int64_t* y) {
  if (!psHave(m, 2) || psTop(m, 0)->type != PS_INTEGER || psTop(m, 1)->type != PS_INTEGER) return false;
  *x = psTop(m, 1)->value.integer;
  *y = psTop(m, 0)->value.integer;
  return true;
}
static inline int32_t integerResult(PsMachine* m, int64_t value) {
  psPop(m, 1);
  *psTop(m, 0) = integerOrReal(value);
  return PS_OK;
}

static int32_t binaryArithmetic(PsMachine* m, char operation) {
  if (!psHave(m, 2) || !psIsNumber(*psTop(m, 0)) || !psIsNumber(*psTop(m, 1))) return psError(m);
  PsObject a = *psTop(m, 1), b = *psTop(m, 0);
  PsObject result;
  bool integers = a.type == PS_INTEGER && b.type == PS_INTEGER;
  int64_t x = a.value.integer, y = b.value.integer;
  double u = psNumber(a), v = psNumber(b);
  switch (operation) {
    case '+': result = integers ? integerOrReal(x + y) : numberResult(u + v); break;
    case '-': result = integers ? integerOrReal(x - y) : numberResult(u - v); break;
    case '*': result = integers ? integerOrReal(x * y) : numberResult(u * v); break;
    case '/':
      if (v == 0) return psError(m);  // undefinedresult
      result = numberResult(u / v);
      break;
    default: return psError(m);
  }
  psPop(m, 1);
  *psTop(m, 0) = result;
  return PS_OK;
}
static int32_t opAdd(PsMachine* m) {
  int64_t x, y;
  return integerOperands(m, &x, &y) ? integerResult(m, x + y) : binaryArithmetic(m, '+');
}
static int32_t opSub(PsMachine* m) {
  int64_t x, y;
  return integerOperands(m, &x, &y) ? integerResult(m, x - y) : binaryArithmetic(m, '-');
}
static int32_t opMul(PsMachine* m) {
  int64_t x, y;
  return integerOperands(m, &x, &y) ? integerResult(m, x * y) : binaryArithmetic(m, '*');
}
static int32_t opDiv(PsMachine* m) { return binaryArithmetic(m, '/'); }

static int32_t integerPair(PsMachine* m, int32_t* a, int32_t* b) {
  if (!psHave(m, 2) || psTop(m, 0)->type != PS_INTEGER || psTop(m, 1)->type != PS_INTEGER) return psError(m);
  *a = psTop(m, 1)->value.integer;
  *b = psTop(m, 0)->value.integer;
  return PS_OK;
}
static int32_t opIdiv(PsMachine* m) {
  int32_t a, b;
  if (integerPair(m, &a, &b) != PS_OK || b == 0) return psError(m);
  psPop(m, 1);
  *psTop(m, 0) = integerOrReal(int64_t(a) / int64_t(b));
  return PS_OK;
}
static int32_t opMod(PsMachine* m) {
  int32_t a, b;
  if (integerPair(m, &a, &b) != PS_OK || b == 0) return psError(m);
  psPop(m, 1);
  *psTop(m, 0) = psInteger(int32_t(int64_t(a) % int64_t(b)));
  return PS_OK;
}

static int32_t unaryMath(PsMachine* m, int32_t which) {
  if (!psHave(m, 1) || !psIsNumber(*psTop(m, 0))) return psError(m);
  PsObject* top = psTop(m, 0);
  if (top->type == PS_INTEGER && which <= 5) {
    int64_t x = top->value.integer;
    if (which == 0) *top = integerOrReal(-x);
    if (which == 1) *top = integerOrReal(x < 0 ? -x : x);
    return PS_OK;  // ceiling, floor, round, truncate keep integers
  }
  double x = psNumber(*top);
  double r = x;
  switch (which) {
    case 0: r = -x; break;
    case 1: r = std::fabs(x); break;
    case 2: r = std::ceil(x); break;
    case 3: r = std::floor(x); break;
    case 4: r = std::floor(x + 0.5); break;
    case 5: r = std::trunc(x); break;
    case 6:
      if (x < 0) return psError(m);
      r = std::sqrt(x);
      break;
    case 7: r = std::sin(x * PS_PI / 180); break;
    case 8: r = std::cos(x * PS_PI / 180); break;
    case 9:
      if (x <= 0) return psError(m);
      r = std::log(x);
      break;
    case 10:
      if (x <= 0) return psError(m);
      r = std::log10(x);
      break;
  }
  *top = psReal(r);
  return PS_OK;
}
static int32_t opNeg(PsMachine* m) { return unaryMath(m, 0); }
static int32_t opAbs(PsMachine* m) { return unaryMath(m, 1); }
static int32_t opCeiling(PsMachine* m) { return unaryMath(m, 2); }
static int32_t opFloor(PsMachine* m) { return unaryMath(m, 3); }
static int32_t opRound(PsMachine* m) { return unaryMath(m, 4); }
static int32_t opTruncate(PsMachine* m) { return unaryMath(m, 5); }
static int32_t opSqrt(PsMachine* m) { return unaryMath(m, 6); }
static int32_t opSin(PsMachine* m) { return unaryMath(m, 7); }
static int32_t opCos(PsMachine* m) { return unaryMath(m, 8); }
static int32_t opLn(PsMachine* m) { return unaryMath(m, 9); }
static int32_t opLog(PsMachine* m) { return unaryMath(m, 10); }
static int32_t opAtan(PsMachine* m) {
  double y, x;
  if (!psHave(m, 2) || !psGetNumber(*psTop(m, 1), &y) || !psGetNumber(*psTop(m, 0), &x) || (x == 0 && y == 0))
    return psError(m);
  double angle = std::atan2(y, x) * 180 / PS_PI;
  if (angle < 0) angle += 360;
  psPop(m, 1);
  *psTop(m, 0) = psReal(angle);
  return PS_OK;
}
static int32_t opExp(PsMachine* m) {
  double base, exponent;
  if (!psHave(m, 2) || !psGetNumber(*psTop(m, 1), &base) || !psGetNumber(*psTop(m, 0), &exponent)) return psError(m);
  psPop(m, 1);
  *psTop(m, 0) = psReal(std::pow(base, exponent));
  return PS_OK;
}
// A fixed sequence: the program's output must not depend on anything but the file.
static int32_t opRand(PsMachine* m) { return psPush(m, psInteger(12345)); }
static int32_t opSrand(PsMachine* m) { return opPop(m); }
static int32_t opRrand(PsMachine* m) { return psPush(m, psInteger(0)); }

// ---- Relational and boolean --------------------------------------------------

// Equality as `eq` defines it: numbers by value, strings by content,
// names and strings across types by text, composites by identity.
static bool objectsEqual(const PsObject& a, const PsObject& b) {
  if (a.type == PS_INTEGER && b.type == PS_INTEGER) return a.value.integer == b.value.integer;  // no doubles
  if (psIsNumber(a) && psIsNumber(b)) return psNumber(a) == psNumber(b);
  if ((a.type == PS_STRING || a.type == PS_NAME) && (b.type == PS_STRING || b.type == PS_NAME)) {
    const char* ta = a.type == PS_STRING ? reinterpret_cast<const char*>(a.value.bytes) : a.value.name->text;
    const char* tb = b.type == PS_STRING ? reinterpret_cast<const char*>(b.value.bytes) : b.value.name->text;
    int32_t la = a.type == PS_STRING ? a.length : a.value.name->length;
    int32_t lb = b.type == PS_STRING ? b.length : b.value.name->length;
    return la == lb && std::memcmp(ta, tb, size_t(la)) == 0;
  }
  if (a.type != b.type) return false;
  switch (a.type) {
    case PS_NULL:
    case PS_MARK: return true;
    case PS_BOOLEAN:
    case PS_OPERATOR:
    case PS_SAVE: return a.value.integer == b.value.integer;
    case PS_ARRAY: return a.value.elements == b.value.elements && a.length == b.length;
    case PS_DICTIONARY: return a.value.dictionary == b.value.dictionary;
    case PS_FILE: return a.value.stream == b.value.stream;
    default: return false;
  }
}
// The bytes `eq` or a comparison of two strings (or names) may look at.
static int32_t textCompared(const PsObject& a, const PsObject& b) {
  bool aText = a.type == PS_STRING || a.type == PS_NAME, bText = b.type == PS_STRING || b.type == PS_NAME;
  if (!aText || !bText) return 0;
  int32_t la = a.type == PS_STRING ? a.length : a.value.name->length;
  int32_t lb = b.type == PS_STRING ? b.length : b.value.name->length;
  return la < lb ? la : lb;
}
static int32_t opEq(PsMachine* m) {
  if (!psHave(m, 2)) return psError(m);
  int32_t status = psSpendBytes(m, textCompared(*psTop(m, 1), *psTop(m, 0)));
  if (status != PS_OK) return status;
  bool equal = objectsEqual(*psTop(m, 1), *psTop(m, 0));
  psPop(m, 1);
  *psTop(m, 0) = psBoolean(equal);
  return PS_OK;
}
static int32_t opNe(PsMachine* m) {
  int32_t status = opEq(m);
  if (status == PS_OK) psTop(m, 0)->value.integer ^= 1;
  return status;
}
static int32_t compare(PsMachine* m, int32_t which) {
  if (!psHave(m, 2)) return psError(m);
  PsObject a = *psTop(m, 1), b = *psTop(m, 0);
  int32_t order = 0;
  if (a.type == PS_INTEGER && b.type == PS_INTEGER) {
    order = a.value.integer < b.value.integer ? -1 : a.value.integer > b.value.integer ? 1 : 0;
  } else if (psIsNumber(a) && psIsNumber(b)) {
    double x = psNumber(a), y = psNumber(b);
    order = x < y ? -1 : x > y ? 1 : 0;
  } else if (a.type == PS_STRING && b.type == PS_STRING) {
    int32_t common = a.length < b.length ? a.length : b.length;
    int32_t status = psSpendBytes(m, common);
    if (status != PS_OK) return status;
    order = std::memcmp(a.value.bytes, b.value.bytes, size_t(common));
    if (order == 0) order = a.length < b.length ? -1 : a.length > b.length ? 1 : 0;
  } else {
    return psError(m);
  }
  bool result = which == 0 ? order > 0 : which == 1 ? order >= 0 : which == 2 ? order < 0 : order <= 0;
  psPop(m, 1);
  *psTop(m, 0) = psBoolean(result);
  return PS_OK;
}
static int32_t opGt(PsMachine* m) { return compare(m, 0); }
static int32_t opGe(PsMachine* m) { return compare(m, 1); }
static int32_t opLt(PsMachine* m) { return compare(m, 2); }
static int32_t opLe(PsMachine* m) { return compare(m, 3); }

static int32_t logical(PsMachine* m, char operation) {
  if (!psHave(m, 2)) return psError(m);
  PsObject a = *psTop(m, 1), b = *psTop(m, 0);
  if (a.type != b.type || (a.type != PS_BOOLEAN && a.type != PS_INTEGER)) return psError(m);
  int32_t x = a.value.integer, y = b.value.integer;
  int32_t r = operation == '&' ? (x & y) : operation == '|' ? (x | y) : (x ^ y);
  psPop(m, 1);
  psTop(m, 0)->value.integer = r;
  return PS_OK;
}
static int32_t opAnd(PsMachine* m) { return logical(m, '&'); }
static int32_t opOr(PsMachine* m) { return logical(m, '|'); }
static int32_t opXor(PsMachine* m) { return logical(m, '^'); }
static int32_t opNot(PsMachine* m) {
  if (!psHave(m, 1)) return psError(m);
  PsObject* top = psTop(m, 0);
  if (top->type == PS_BOOLEAN) top->value.integer ^= 1;
  else if (top->type == PS_INTEGER) top->value.integer = ~top->value.integer;
  else return psError(m);
  return PS_OK;
}
static int32_t opTrue(PsMachine* m) { return psPush(m, psBoolean(true)); }
static int32_t opFalse(PsMachine* m) { return psPush(m, psBoolean(false)); }
static int32_t opBitshift(PsMachine* m) {
  int32_t value, shift;
  if (integerPair(m, &value, &shift) != PS_OK) return psError(m);
  uint32_t bits = uint32_t(value);
  bits = shift >= 32 || shift <= -32 ? 0 : shift >= 0 ? bits << shift : bits >> -shift;
  psPop(m, 1);
  *psTop(m, 0) = psInteger(int32_t(bits));
  return PS_OK;
}

// pop, exch, dup and index come first, in the rows PS_OPERATOR_POP ...
// PS_OPERATOR_INDEX name: the interpreter runs them in its loop.
const PsOperatorEntry PS_STACK_MATH_OPERATORS[] = {
    {"pop", opPop}, {"exch", opExch}, {"dup", opDup}, {"index", opIndex}, {"roll", opRoll},
    {"clear", opClear}, {"count", opCount}, {"mark", opMark}, {"[", opMark}, {"<<", opMark},
    {"cleartomark", opClearToMark}, {"counttomark", opCountToMark},
    {"add", opAdd}, {"sub", opSub}, {"mul", opMul}, {"div", opDiv}, {"idiv", opIdiv}, {"mod", opMod},
    {"neg", opNeg}, {"abs", opAbs}, {"ceiling", opCeiling}, {"floor", opFloor}, {"round", opRound},
    {"truncate", opTruncate}, {"sqrt", opSqrt}, {"sin", opSin}, {"cos", opCos}, {"ln", opLn}, {"log", opLog},
    {"atan", opAtan}, {"exp", opExp}, {"rand", opRand}, {"srand", opSrand}, {"rrand", opRrand},
    {"eq", opEq}, {"ne", opNe}, {"gt", opGt}, {"ge", opGe}, {"lt", opLt}, {"le", opLe},
    {"and", opAnd}, {"or", opOr}, {"xor", opXor}, {"not", opNot}, {"true", opTrue}, {"false", opFalse},
    {"bitshift", opBitshift},
};
const int32_t PS_STACK_MATH_OPERATOR_COUNT = int32_t(sizeof PS_STACK_MATH_OPERATORS / sizeof PS_STACK_MATH_OPERATORS[0]);

// Shared with the composite operators' `copy`.
int32_t psCopyOperands(PsMachine* m, int32_t n) {
  if (n < 0 || !psHave(m, n)) return psError(m);
  int32_t status = psSpendSteps(m, n);
  if (status != PS_OK) return status;
  for (int32_t index = 0; index < n; index++) {
    status = psPush(m, m->operands[m->operandCount - n]);
    if (status != PS_OK) return status;
  }
  return PS_OK;
}
