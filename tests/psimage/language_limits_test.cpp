// The evaluator at the edges of the language: counts and indexes near the
// integer limits, reals beyond the integers, save and restore of local VM,
// grestore with nothing saved, work that grows with what an operator is
// given, and nesting that must not grow the C stack past a small thread's.
// Each program checks itself and draws a small image only when every
// check holds, so a wrong answer shows as an image not found.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "interface/codes.h"
#include "tests/psimage/evaluator_harness.h"
#include "tests/support/test_files.h"

namespace {

const std::string CHECK = "/t { not { stop } if } def\n";  // `bool t` stops unless bool is true
const std::string SMALL_IMAGE = "2 1 8 [2 0 0 -1 0 1] {<0011>} image\n";

class LanguageLimits : public ::testing::Test {
 protected:
  void SetUp() override { KernelTestClearFaults(); }
  void TearDown() override { EXPECT_KERNEL_CLEAN(); }
};

// Runs each program after CHECK and expects its image: every check in it held.
void expectChecksHold(const std::vector<std::pair<const char*, std::string>>& programs) {
  for (const auto& program : programs) {
    SCOPED_TRACE(program.first);
    EvaluatorOutcome outcome = runEvaluator(CHECK + program.second + SMALL_IMAGE);
    EXPECT_EQ(outcome.probeResult, RES_SUCCESS);
    EXPECT_EQ(outcome.loadResult, RES_SUCCESS);
    EXPECT_EQ(hexOf(outcome.pixels), "0011");
  }
}

// A count or index that no stack or composite holds is an error `stopped`
// catches, however close to the integer limit it is; nothing outside the
// stack or the composite is read or written. The stack is as it was
// before the operator (its operands stay), so `count` checks it.
TEST_F(LanguageLimits, CountsAndIndexesBeyondWhatIsThereAreCaughtErrors) {
  expectChecksHold({
      {"roll by a count that wraps when two are added", "1 2 3 { 2147483647 5000 roll } stopped t count 5 eq t clear\n"},
      {"roll by a count one past the stack", "1 2 3 { 4 1 roll } stopped t clear\n"},
      {"roll of the whole stack", "1 2 3 3 1 roll 2 eq t 1 eq t 3 eq t\n"},
      {"index that wraps", "1 2 3 { 2147483646 index } stopped t count 4 eq t clear\n"},
      {"index of the bottom slot and one past it", "1 2 3 2 index 1 eq t { 3 index } stopped t clear\n"},
      {"copy of more than the stack holds", "1 2 { 2147483647 copy } stopped t clear { -1 copy } stopped t clear\n"},
      {"packedarray of a count that wraps", "1 2 { 2147483647 packedarray } stopped t clear\n"},
      {"astore into an array longer than the stack", "1 2 { 3 array astore } stopped t clear\n"},
      {"getinterval past the end", "{ (abc) 1 2147483647 getinterval } stopped t clear { [1 2] 2147483647 1 getinterval } stopped t clear\n"},
      {"putinterval past the end", "/s (abc) def { s 2147483647 (x) putinterval } stopped t clear { s 3 (x) putinterval } stopped t clear\n"},
      {"get and put far outside", "{ (a) -2147483648 get } stopped t clear { [1] 2147483647 2 put } stopped t clear\n"},
      {"string and array of no size the language has", "{ 2147483647 string } stopped t clear { -1 array } stopped t clear\n"},
      {"anchorsearch for a pattern longer than the text", "(ab) (abcdefgh) anchorsearch not t (ab) eq t\n"},
      {"search for a pattern longer than the text", "(ab) (abc) search not t (ab) eq t\n"},
  });
}

// A name run in a procedure stands for what the dictionary stack says now,
// however often it ran before: after a definition that shadows it, a
// dictionary begun or ended, an undef, a table that grew, a restore. The
// stack operators a procedure runs in place answer as their operators do,
// errors and a stack that must grow included.
TEST_F(LanguageLimits, NamesAndStackOperatorsInProceduresAnswerAsTheLanguageSays) {
  expectChecksHold({
      {"a definition above shadows, end uncovers", "/x 1 def /p { x } def p 1 eq t 10 dict begin p 1 eq t /x 2 def p 2 eq t end p 1 eq t\n"},
      {"a dictionary begun that holds it", "/d 1 dict def d /x 3 put /x 1 def /p { x } def p 1 eq t d begin p 3 eq t end p 1 eq t\n"},
      {"undef uncovers the one below", "/z 1 def 5 dict begin /z 2 def /p { z } def p 2 eq t currentdict /z undef p 1 eq t end\n"},
      {"a value replaced, and the table grown", "1 dict begin /w 1 def /q { w } def q 1 eq t /w 2 def q 2 eq t "
                                               "0 1 40 { 3 string cvs cvn 0 def } for q 2 eq t /w 3 def q 3 eq t end\n"},
      {"restore takes back a shadowing definition", "/k 1 def 5 dict begin /rk { k } def rk 1 eq t save /s exch def "
                                                   "/k 2 def rk 2 eq t s restore rk 1 eq t end\n"},
      {"cleardictstack", "/c 1 def /pc { c } def 5 dict begin /c 2 def pc 2 eq t cleardictstack pc 1 eq t\n"},
      {"exch, pop, dup and index", "{ 1 2 exch pop dup } exec add 4 eq t { 7 8 1 index } exec 7 eq t 8 eq t 7 eq t\n"},
      {"index of an integral real", "{ 7 8 1.0 index } exec 7 eq t clear\n"},
      {"their errors", "{ exch } stopped t clear { pop } stopped t clear { dup } stopped t clear "
                       "{ 1 (x) index } stopped t count 2 eq t clear { 1 -1 index } stopped t count 2 eq t clear\n"},
      {"names that stand for them", "/e /exch load def /pp { 1 2 e } def pp 1 eq t 2 eq t\n"},
      {"dup past the stack's first capacity", "1 1 1 1500 { pop dup } for count 1501 eq t clear\n"},
  });
}

// Reals beyond the integers, infinities and NaN never become integers by
// conversion: rangecheck, as for any real no integer holds.
TEST_F(LanguageLimits, RealsNoIntegerHoldsAreCaughtErrors) {
  expectChecksHold({
      {"cvrs of 1e300", "{ 1e300 10 20 string cvrs } stopped t clear\n"},
      {"cvrs of NaN", "{ 1e400 dup sub 16 20 string cvrs } stopped t clear\n"},
      {"cvi of NaN and of infinity", "{ 1e400 dup sub cvi } stopped t clear { -1e400 cvi } stopped t clear\n"},
      {"a real that is no integer as an index", "{ [1 2] 1e300 get } stopped t clear { 1e400 dup sub { } repeat } stopped t clear\n"},
      {"round of a huge real stays real", "1e300 round type /realtype eq t\n"},
  });
}

// restore undoes every change to local VM since its save: definitions,
// undefinitions, and the contents of strings, arrays and dictionaries made
// before it; nested saves each undo their own part, and a save restored
// already cannot be restored again.
TEST_F(LanguageLimits, RestoreUndoesLocalVmChangesSinceItsSave) {
  expectChecksHold({
      {"a definition", "/w 2 def /sv save def /w 3 def sv restore w 2 eq t\n"},
      {"a new definition and an undefinition",
       "/x 1 def /sv save def /y 2 def currentdict /x undef sv restore /x where t pop /y where not t\n"},
      {"string, array and dictionary contents",
       "/s (ab) def /a [1 2] def /d 4 dict def d /k 5 put\n"
       "/sv save def s 0 88 put a 1 99 put d /k 6 put d /n 1 put (xy) s copy pop [7 8] a copy pop\n"
       "s 1 (z) putinterval a aload astore pop sv restore\n"
       "s (ab) eq t a 0 get 1 eq t a 1 get 2 eq t d /k get 5 eq t d /n known not t d length 1 eq t\n"},
      {"store into an outer dictionary", "/v 1 def 5 dict begin /sv save def /v 9 store sv restore end v 1 eq t\n"},
      {"what is made under the save is as it was made",
       "/sv save def /s (ab) def s 0 88 put s (Xb) eq t sv restore /s where not t\n"},
      {"nested saves",
       "/a [0] def /s1 save def a 0 1 put /s2 save def a 0 2 put s2 restore a 0 get 1 eq t s1 restore a 0 get 0 eq t\n"},
      {"an inner save undone by an outer restore",
       "/a [0] def /s1 save def /s2 save def a 0 2 put s1 restore a 0 get 0 eq t\n"},
      {"a save restored already", "save dup restore { restore } stopped t\n"},
      {"the same place changed again after an inner restore",
       "/a [0] def /s1 save def /s2 save def a 0 2 put s2 restore a 0 3 put s1 restore a 0 get 0 eq t\n"},
      {"many changes to one dictionary key under one save",
       "/d 4 dict def d /k 0 put /sv save def 0 1 999 { d exch /k exch put } for sv restore d /k get 0 eq t\n"},
      {"a bound procedure", "/p { 1 2 add } def /sv save def /p load bind pop sv restore /p load 2 get type /nametype eq t\n"},
  });
}

// Under a save, a dictionary that grows and then gives its keys back, with
// keys that share a run of slots, comes back whole.
TEST_F(LanguageLimits, RestoreBringsBackAGrownDictionaryWithCollidingKeys) {
  expectChecksHold({
      {"colliding integer keys", "/d 8 dict def 0 1 3 { dup 65536 mul d 3 1 roll exch put } for\n"
                                 "/sv save def 4 1 200 { dup 65536 mul d 3 1 roll exch put } for 0 1 3 { 65536 mul d exch undef } for\n"
                                 "sv restore d length 4 eq t 0 1 3 { dup 65536 mul d exch get eq t } for d 4 65536 mul known not t\n"},
  });
}

// Dictionaries and the name table keep every key findable however keys
// collide and however many are removed: keys that are multiples of a large
// power of two, removal from the middle of their run, and more names than
// the name table first has buckets for.
TEST_F(LanguageLimits, DictionariesAndNamesStayWholeUnderCollisionsAndRemoval) {
  expectChecksHold({
      {"keys i * 65536, every third removed",
       "/d 64 dict def 0 1 299 { dup 65536 mul d 3 1 roll exch put } for\n"
       "0 3 299 { 65536 mul d exch undef } for d length 200 eq t\n"
       "0 1 299 { dup 65536 mul d exch known exch 3 mod 0 ne eq t } for\n"
       "1 3 299 { dup 65536 mul d exch get eq t } for\n"},
      {"10000 names made by cvn, each looked up",
       "/s 8 string def 0 1 9999 { dup s cvs cvn exch def } for 0 1 9999 { dup s cvs cvn load eq t } for\n"},
  });
}

// The job runs inside a save of its own: grestore and grestoreall with
// nothing of the program's saved bring back the job's graphics state.
TEST_F(LanguageLimits, GrestoreWithNothingSavedBringsBackTheJobsState) {
  for (const char* before : {"-1 1 scale grestore\n", "-1 1 scale grestoreall\n", "gsave -1 1 scale grestore grestore\n",
                             "/sv save def -1 1 scale grestore\n"}) {
    SCOPED_TRACE(before);
    EvaluatorOutcome outcome = runEvaluator(std::string(before) + SMALL_IMAGE);
    EXPECT_EQ(outcome.probeResult, RES_SUCCESS);
    EXPECT_EQ(hexOf(outcome.pixels), "0011") << "drawn unmirrored";
  }
  // A save's state stays for its restore: grestore within a save stops at it.
  EvaluatorOutcome mirrored = runEvaluator("-1 1 scale /sv save def 1 1 scale grestore " + SMALL_IMAGE);
  EXPECT_EQ(hexOf(mirrored.pixels), "1100");
}

// Operators whose work grows with their operands pay for it in steps:
// each of these programs of a few hundred bytes ends within its budget
// with the image not found, instead of running for tens of seconds.
TEST_F(LanguageLimits, WorkThatGrowsWithTheOperandsIsPaidFor) {
  const char* const programs[] = {
      "/a 65535 array def { a aload clear } loop\n",
      "/a 65535 array def a aload { astore aload } loop\n",
      "/d 65535 dict def /e 10 dict def { d e copy pop } loop\n",
      "/d 65535 dict def { d { } forall } loop\n",
      "/s 65535 string def /p 32768 string def p 32767 1 put { s p search pop pop } loop\n",
      "/s 65535 string def { s cvn pop } loop\n",
      "/s 65535 string def /d 1 dict def { d s known pop } loop\n",
      "/s 65535 string def 0 1 65534 { s exch 32 put } for { s cvx exec } loop\n",
      "/s 65535 string def 0 1 65534 { s exch 32 put } for { s token pop } loop\n",
      "/a 65535 array def /b 65535 array def { a b copy pop } loop\n",
      "/a 65535 array def /b 65535 array def { b 0 a putinterval } loop\n",
      "/s 65535 string def /u 65535 string def { s u eq pop s u lt pop } loop\n",
      "99000 { 0 } repeat { { counttomark } stopped pop } loop\n",
      "/d 65536 dict def 0 1 32767 { d exch 65536 mul 0 put } for { d 32767 65536 mul known pop } loop\n",
      "/d 65536 dict def 0 1 32767 { d exch 65536 mul 0 put } for { d 0 undef d 0 0 put } loop\n",
      "/a 65535 array def /sv save def { a 0 a putinterval } loop\n",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    EvaluatorOutcome outcome = runEvaluator(std::string(program) + SMALL_IMAGE);
    EXPECT_EQ(outcome.probeResult, RES_NOT_RECOGNIZED);
  }
}

// ---- Nesting on a small C stack ---------------------------------------------

constexpr size_t SMALL_STACK = 256 * 1024;

struct StackRun {
  std::string program;
  EvaluatorOutcome outcome;
};

#ifdef _WIN32
DWORD WINAPI runOnThread(LPVOID argument) {
  StackRun* run = static_cast<StackRun*>(argument);
  run->outcome = runEvaluator(run->program);
  return 0;
}
// Runs the evaluator on a thread whose stack is SMALL_STACK.
bool runWithSmallStack(StackRun* run) {
  HANDLE thread = CreateThread(nullptr, SMALL_STACK, runOnThread, run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return false;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return true;
}
#else
void* runOnThread(void* argument) {
  StackRun* run = static_cast<StackRun*>(argument);
  run->outcome = runEvaluator(run->program);
  return nullptr;
}
// Runs the evaluator on a thread whose stack is SMALL_STACK.
bool runWithSmallStack(StackRun* run) {
  pthread_attr_t attributes;
  pthread_t thread;
  if (pthread_attr_init(&attributes) != 0) return false;
  bool started = pthread_attr_setstacksize(&attributes, SMALL_STACK) == 0 &&
                 pthread_create(&thread, &attributes, runOnThread, run) == 0;
  pthread_attr_destroy(&attributes);
  if (started) pthread_join(thread, nullptr);
  return started;
}
#endif

// Operators that run the next operator (65,536 `exec` or `stopped`
// objects, each executing the one below it) nest as deep as procedures
// do and meet the same depth limit: the evaluation ends with a defined
// answer on a 256 KiB stack, as endless procedure recursion does.
TEST_F(LanguageLimits, NestingEndsAtTheDepthLimitOnASmallStack) {
  const char* const programs[] = {
      "65536 { /exec load } repeat exec\n",
      "65536 { /stopped load } repeat exec\n",
      "/e /exec load def 65536 { /e load } repeat { exec } stopped\n",
      "/f { f } def f\n",
      "/f { { f } exec } def f\n",
      "/s (s cvx exec) def s cvx exec\n",
  };
  for (const char* program : programs) {
    SCOPED_TRACE(program);
    StackRun run = {std::string(program) + SMALL_IMAGE, {}};
    ASSERT_TRUE(runWithSmallStack(&run));
    EXPECT_EQ(run.outcome.probeResult, RES_NOT_RECOGNIZED);
    EXPECT_EQ(run.outcome.loadResult, ERR_FORMAT);
  }
  // Below the limit, nesting works as ever.
  StackRun shallow = {"/n 0 def /f { /n n 1 add def n 80 lt { f } if } def f " + SMALL_IMAGE, {}};
  ASSERT_TRUE(runWithSmallStack(&shallow));
  EXPECT_EQ(shallow.outcome.probeResult, RES_SUCCESS);
}

}  // namespace
