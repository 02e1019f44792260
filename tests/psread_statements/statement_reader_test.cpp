// readStatement on real files through the kernel: bytes in, the sequence of
// (result, buffer text) of successive calls out, up to the first -1.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "psread/statement_reader.h"
#include "tests/support/test_files.h"

namespace {

struct Call {
  int result;
  std::string text;
  bool operator==(const Call& other) const { return result == other.result && text == other.text; }
};

void PrintTo(const Call& call, std::ostream* out) {
  *out << "(" << call.result << ", \"" << call.text << "\" [" << call.text.size() << "])";
}

constexpr char CANARY = '\x5A';
constexpr int MOST_CALLS = 64;

// Opens `path` for reading as the probe does.
int32_t openForReading(const std::string& path) {
  return KernelOpen(path.c_str(), KERNEL_OPEN_BINARY, KERNEL_PERMISSION_READ);
}

// Calls readStatement on `bytes` until it answers -1 and returns every
// answer with the buffer's text. The buffer has one byte beyond its room,
// which must survive every call.
std::vector<Call> readAllStatements(const std::string& bytes, const char* alias) {
  std::vector<Call> calls;
  std::string path = testPath("input.ps");
  writeBytes(path, bytes);
  std::vector<char> buffer(STATEMENT_CAPACITY + 2, '\0');
  buffer[STATEMENT_CAPACITY + 1] = CANARY;
  int32_t handle = openForReading(path);
  EXPECT_GE(handle, 0);
  for (int n = 0; n < MOST_CALLS; n++) {
    int result = readStatement(handle, buffer.data(), alias);
    calls.push_back({result, std::string(buffer.data())});
    if (result != 1) break;
  }
  KernelClose(handle);
  EXPECT_EQ(buffer[STATEMENT_CAPACITY + 1], CANARY) << "wrote beyond the statement buffer";
  return calls;
}

struct Row {
  const char* name;
  std::string input;
  const char* alias;
  std::vector<Call> expected;  // the last one is the -1 that ends the reading
};

const std::string DOPIC_LINES =
    "/dopic {\r\ngsave\r\nwidth height 8\r\n[width 0 0 height neg 0 height]\r\n"
    "{currentfile picstr readhexstring pop}\r\nimage\r\ngrestore\r\n} def\r\n";
const std::string DOPIC_STATEMENT =
    "/dopic gsave width height 8 [width 0 0 height neg 0 height] currentfile picstr readhexstring pop image "
    "grestore def";

// A line of `length` characters that ends a statement (it has a letter).
std::string longLine(int length) { return "a" + std::string(size_t(length - 1), 'x'); }

// "/aaa... def" of exactly `length` characters.
std::string longDefinition(int length) { return "/" + std::string(size_t(length - 5), 'a') + " def"; }

std::vector<Row> statementRows() {
  std::string longest = "/" + std::string(4996, 'a') + " /x";  // 5000 characters
  return {
      // Lines, blanks and line ends.
      {"DefinitionLine", "/width 100 def\r\n", "", {{1, "/width 100 def"}, {-1, "/width 100 def"}}},
      {"LfAlone", "abc\nxyz\n", "", {{1, "abc"}, {1, "xyz"}, {-1, "xyz"}}},
      {"CrAloneFails", "abc\rxyz\r", "", {{-1, "abc"}}},
      {"CrInsideDefinitionNeedsLf", "/a 1\rdef\r\n", "", {{-1, "/a 1"}}},
      {"LastLineWithoutLineEnd", "abc\r\nxyz", "", {{1, "abc"}, {-1, "xyz"}}},
      {"EmptyFile", "", "", {{-1, ""}}},
      {"LeadingBlanksKeepOneAndOneSeparator", "  width height 8\r\n", "", {{1, "  width height 8"}, {-1, "  width height 8"}}},
      {"BlanksAndTabsCollapse", "a \t  b\t\tc\r\n", "", {{1, "a b c"}, {-1, "a b c"}}},
      {"LineEndOutsideDefinitionJoinsDirectly",
       "256 256 8\r\n[256 0 0 -256 0 256]\r\n{currentfile picstr readhexstring pop}\r\nimage\r\n",
       "",
       {{1, "256 256 8[256 0 0 -256 0 256]currentfile picstr readhexstring pop"}, {1, "image"}, {-1, "image"}}},
      {"TrailingBlankGivesOneSeparator", "256 256 8 \r\n[1 2]\r\nimage\r\n", "", {{1, "256 256 8 [1 2]image"}, {-1, "256 256 8 [1 2]image"}}},
      {"DigitsAloneNeverEndAStatement", "0 0 1 1\r\nx\r\n0 0\r\n", "", {{1, "0 0 1 1x"}, {-1, "0 0"}}},

      // Definitions.
      {"MultiLineDefinitionIsOneStatement", DOPIC_LINES, "", {{1, DOPIC_STATEMENT}, {-1, DOPIC_STATEMENT}}},
      {"DefinitionEndsBeforeRestOfLine",
       "/a 1 def /b 2 def\r\n",
       "",
       {{1, "/a 1 def"}, {1, " /b 2 def"}, {-1, " /b 2 def"}}},
      {"UndefAlsoEndsADefinition", "/a x undef y\r\n", "", {{1, "/a x undef"}, {1, " y"}, {-1, " y"}}},
      {"InnerBindDefDoesNotEndAtStart", "/bd {bind def} bind def\r\n", "", {{1, "/bd bind def bind def"}, {-1, "/bd bind def bind def"}}},
      {"InnerSlashDefinitionClosesInsideBraces",
       "/dopic { gsave /x 5 def grestore } def\r\n",
       "",
       {{1, "/dopic gsave /x 5 def grestore def"}, {-1, "/dopic gsave /x 5 def grestore def"}}},
      {"StrayClosingBraceKeepsDefinitionOpen", "}/a 1 def x\r\n", "", {{-1, "/a 1 def x"}}},
      {"TwoSlashesStoreOneAndOpenTwo", "//a 1 def\r\nx def\r\n", "", {{1, "/a 1 def x def"}, {-1, "/a 1 def x def"}}},
      {"SlashBeforeDigitOpensNothing", "a/1 b\r\nc\r\n", "", {{1, "a/1 b"}, {1, "c"}, {-1, "c"}}},
      {"SlashInCommentJoinsLines",
       "%%Title: a/b\r\nfoo\r\nx def\r\nnext\r\n",
       "",
       {{1, "%%Title: a/b foo x def"}, {1, "next"}, {-1, "next"}}},
      {"DefinitionClosingAtEndOfFile", "/a 1 def", "", {{-1, "/a 1 def"}}},
      {"UnclosedDefinitionAtEndOfFile", "/a 1\r\n2\r\n", "", {{-1, "/a 1 2"}}},

      // The look-ahead after a closed definition.
      {"PrintableAfterDefEndsStatement", "/a 1 defz\r\n", "", {{1, "/a 1 def"}, {1, "z"}, {-1, "z"}}},
      {"TabAfterDefContinues", "/a 1 def\t/b 2 def\r\n", "", {{1, "/a 1 def /b 2 def"}, {-1, "/a 1 def /b 2 def"}}},
      {"HighByteAfterDefContinues", "/a 1 def\x80z\r\n", "", {{1, "/a 1 def\x80z"}, {-1, "/a 1 def\x80z"}}},
      {"ByteFFAfterDefContinues", "/a 1 def\xFF\r\n", "", {{1, "/a 1 def\xFF"}, {-1, "/a 1 def\xFF"}}},
      {"DelAfterDefEndsStatement", "/a 1 def\x7F\r\n", "", {{1, "/a 1 def"}, {-1, "\x7F"}}},

      // The caller's alias closing a definition.
      {"AliasWithTwoSeparatorsClosesAll", "/x {foo} bd\r\nnext\r\n", "bd", {{1, "/x foo bd"}, {1, "next"}, {-1, "next"}}},
      {"AliasWithTwoSeparatorsClosesTwoNames", "/a /b bd\r\nnext\r\n", "bd", {{1, "/a /b bd"}, {1, "next"}, {-1, "next"}}},
      {"AliasWithMoreSeparatorsClosesOne", "/a /b x bd\r\ny def\r\n", "bd", {{1, "/a /b x bd y def"}, {-1, "/a /b x bd y def"}}},
      {"AliasInsideBracesDoesNotClose", "/p {x bd} def\r\n", "bd", {{1, "/p x bd def"}, {-1, "/p x bd def"}}},
      {"AliasEndsANameThatSpellsIt", "/bd 1 def\r\n", "bd", {{1, "/bd"}, {1, " 1 def"}, {-1, " 1 def"}}},
      {"AliasAsLongAsTextDoesNotClose", "/a x\r\n", "/a", {{-1, "/a x"}}},
      {"AliasShorterThanTextCloses", "/a x\r\n", "a", {{1, "/a"}, {1, " x"}, {-1, " x"}}},
      {"EmptyAliasClosesNothing", "/x {foo} bd\r\nnext\r\n", "", {{-1, "/x foo bd next"}}},

      // A "def" inside hexadecimal data closes nothing: one on a line of
      // nothing but hexadecimal digits (netpbm's "pnmtops -psfilter" leaves
      // the name /ASCIIHexDecode open over its data), while a line holding
      // just "def" still closes.
      {"DefInsideHexadecimalDataClosesNothing",
       "{ currentfile /ASCIIHexDecode filter image } exec\r\n0011223344def05566778899\r\n>\r\n",
       "",
       {{-1, " currentfile /ASCIIHexDecode filter image exec 0011223344def05566778899 >"}}},
      {"HexadecimalLineEndingInDefClosesNothing", "/x\r\n00ffdef\r\ny def\r\n", "", {{1, "/x 00ffdef y def"}, {-1, "/x 00ffdef y def"}}},
      {"HexadecimalLineStartingWithDefClosesNothing", "/x\r\ndef0123\r\ndef\r\nnext\r\n", "",
       {{1, "/x def0123 def"}, {1, "next"}, {-1, "next"}}},
      {"HexadecimalAliasOnAHexadecimalLineClosesNothing", "/x\r\n00bdef\r\nbdef\r\nnext\r\n", "bdef",
       {{1, "/x 00bdef bdef"}, {1, "next"}, {-1, "next"}}},

      // Common prologue idioms, read as before.
      // The name itself ends in "def" and closes at once (no word boundary).
      {"IdiomBdefAlias", "/bdef {bind def} bind def\r\n", "",
       {{1, "/bdef"}, {1, " bind def bind def"}, {-1, " bind def bind def"}}},
      {"IdiomUndef", "/name undef\r\n", "", {{1, "/name undef"}, {-1, "/name undef"}}},
      {"IdiomClosingBraceDef", "/p {\r\n1 2 add\r\n} def\r\n", "", {{1, "/p 1 2 add def"}, {-1, "/p 1 2 add def"}}},
      {"IdiomClosingBraceJoinedDef", "/p {\r\n1 2 add\r\n}def\r\n", "", {{1, "/p 1 2 add def"}, {-1, "/p 1 2 add def"}}},
      {"IdiomBindDefAliasCloses", "/p {1 2 add} bdef\r\nnext\r\n", "bdef", {{1, "/p 1 2 add bdef"}, {1, "next"}, {-1, "next"}}},
      {"IdiomDefAloneOnALine", "/p\r\n{1 2 add}\r\ndef\r\nnext\r\n", "", {{1, "/p 1 2 add def"}, {1, "next"}, {-1, "next"}}},
      {"IdiomIndentedDefAloneOnALine", "/p\r\n{ca fe}\r\n  def\r\nnext\r\n", "", {{1, "/p ca fe def"}, {1, "next"}, {-1, "next"}}},
      {"IdiomHexadecimalNameDefined", "/cafe 1 def\r\n/ab {cafe} def\r\n", "",
       {{1, "/cafe 1 def"}, {1, "/ab cafe def"}, {-1, "/ab cafe def"}}},

      // The length limits.
      {"LineOf4997Characters", longLine(4997) + "\r\n", "", {{1, longLine(4997)}, {-1, longLine(4997)}}},
      {"LineOf4998CharactersFails", longLine(4998) + "\r\n", "", {{-1, longLine(4998)}}},
      {"DefinitionOf4998CharactersThenMore",
       longDefinition(4998) + " more\r\n",
       "",
       {{1, longDefinition(4998)}, {1, " more"}, {-1, " more"}}},
      {"DefinitionOf4999CharactersFails", longDefinition(4999) + " more\r\n", "", {{-1, longDefinition(4999).substr(0, 4998)}}},
      {"LongestTextFillsBufferExactly", longest + "\r\n", "", {{-1, longest}}},
  };
}

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class StatementTable : public testing::TestWithParam<Row> {};

TEST_P(StatementTable, CallsGiveStatementsInOrder) {
  const Row& row = GetParam();
  EXPECT_EQ(readAllStatements(row.input, row.alias), row.expected);
  EXPECT_KERNEL_CLEAN();
}

INSTANTIATE_TEST_SUITE_P(Statements, StatementTable, testing::ValuesIn(statementRows()),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The prologue the writer produces for a 100 x 50 bitmap, followed by its
// first row of hexadecimal data.
const std::string WRITER_PROLOGUE =
    "%!PS-Adobe-3.0 EPSF-3.0\r\n"
    "%%TemplateBox:0 0 100 50\r\n"
    "%%BoundingBox: 0 0 125 62\r\n"
    "%%PageOrigin:0 0\r\n"
    "/width 100 def\r\n"
    "/height 50 def\r\n"
    "/pixwidth 125 def\r\n"
    "/pixheight 62 def\r\n"
    "/picstr width string def\r\n" +
    DOPIC_LINES +
    "pixwidth pixheight scale\r\n"
    "dopic\r\n";

TEST(StatementReader, WritersPrologueCutsIntoItsStatementsAndStopsAtTheData) {
  std::string path = testPath("written.eps");
  writeBytes(path, WRITER_PROLOGUE + "0A1B\r\n%%Trailer\r\nshowpage\r\n");
  const char* expected[] = {"%!PS-Adobe-3.0 EPSF-3.0",
                            "%%TemplateBox:0 0 100 50",
                            "%%BoundingBox: 0 0 125 62",
                            "%%PageOrigin:0 0",
                            "/width 100 def",
                            "/height 50 def",
                            "/pixwidth 125 def",
                            "/pixheight 62 def",
                            "/picstr width string def",
                            DOPIC_STATEMENT.c_str(),
                            "pixwidth pixheight scale",
                            "dopic"};
  std::vector<char> buffer(STATEMENT_CAPACITY + 1, '\0');
  int32_t handle = openForReading(path);
  ASSERT_GE(handle, 0);
  for (const char* statement : expected) {
    EXPECT_EQ(readStatement(handle, buffer.data(), ""), 1);
    EXPECT_STREQ(buffer.data(), statement);
  }
  // The file stands at the first hexadecimal digit.
  EXPECT_EQ(KernelSeek(handle, 0, KERNEL_SEEK_CURRENT), int32_t(WRITER_PROLOGUE.size()));
  char data[4] = {};
  EXPECT_EQ(KernelRead(handle, data, 4), 4);
  EXPECT_EQ(std::string(data, 4), "0A1B");
  KernelClose(handle);
  EXPECT_KERNEL_CLEAN();
}

// Fails the k-th read, for k = 1, 2, ... until a run injects nothing: a
// read that fails outright or delivers nothing ends the statement with
// -1, whichever block of the file it was to bring. The file is read a
// block at a time, so a statement of one block fails at one read, one
// that runs into a second block at two.
TEST(StatementReader, EveryFailedReadGivesMinusOne) {
  const std::string longValue(size_t(STATEMENT_SOURCE_BLOCK) + 200, '7');
  struct FaultCase {
    std::string text;
    std::string statement;
    int reads;
  } cases[] = {
      {"/width 100 def\r\n", "/width 100 def", 1},
      {"/width " + longValue + " def\r\n", "/width " + longValue + " def", 2},
  };
  std::string path = testPath("faults.ps");
  for (const FaultCase& faultCase : cases) {
    writeBytes(path, faultCase.text);
    for (int shortCount : {-1, 0}) {
      int faultedRuns = 0;
      for (int k = 1; k < 100; k++) {
        SCOPED_TRACE("read " + std::to_string(k) + ", short count " + std::to_string(shortCount));
        std::vector<char> buffer(STATEMENT_CAPACITY + 1, '\0');
        int32_t handle = openForReading(path);
        ASSERT_GE(handle, 0);
        KernelTestSetFault(KERNEL_TEST_READ, k, 0, shortCount);
        int result = readStatement(handle, buffer.data(), "");
        int injected = KernelTestFaultsInjected();
        KernelTestClearFaults();
        KernelClose(handle);
        if (injected == 0) {
          EXPECT_EQ(result, 1);
          EXPECT_EQ(std::string(buffer.data()), faultCase.statement);
          break;
        }
        EXPECT_EQ(result, -1);
        faultedRuns++;
      }
      EXPECT_EQ(faultedRuns, faultCase.reads);
    }
  }
  EXPECT_KERNEL_CLEAN();
}

// Statements read one after the other from a source leave the file just
// after the last one once the source is settled, however far the block
// read ahead; a seek that fails to settle it says so.
TEST(StatementReader, SettledSourceStandsAfterTheStatement) {
  std::string path = testPath("settle.ps");
  writeBytes(path, "/a 1 def\r\n/b 2 def\r\nrest of the file\r\nand more\r\n");
  std::vector<char> buffer(STATEMENT_CAPACITY + 1, '\0');
  int32_t handle = openForReading(path);
  ASSERT_GE(handle, 0);
  StatementSource source;
  openStatementSource(&source, handle);
  EXPECT_EQ(readSourceStatement(&source, buffer.data(), ""), 1);
  EXPECT_EQ(readSourceStatement(&source, buffer.data(), ""), 1);
  EXPECT_STREQ(buffer.data(), "/b 2 def");
  EXPECT_TRUE(settleStatementSource(&source));
  char following[4] = {};
  EXPECT_EQ(KernelRead(handle, following, 4), 4);
  EXPECT_EQ(std::string(following, 4), "rest");
  openStatementSource(&source, handle);
  EXPECT_EQ(readSourceStatement(&source, buffer.data(), ""), 1);
  KernelTestSetFault(KERNEL_TEST_SEEK, 1, 0, -1);
  EXPECT_FALSE(settleStatementSource(&source));
  KernelTestClearFaults();
  KernelClose(handle);
  EXPECT_KERNEL_CLEAN();
}

TEST(StatementReader, BadHandleOrBufferGivesMinusOne) {
  char buffer[STATEMENT_CAPACITY + 1] = "previous";
  EXPECT_EQ(readStatement(-1, buffer, ""), -1);
  EXPECT_STREQ(buffer, "previous");

  std::string path = testPath("one.ps");
  writeBytes(path, "abc\r\n");
  int32_t handle = openForReading(path);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(readStatement(handle, nullptr, ""), -1);
  EXPECT_EQ(readStatement(handle, buffer, nullptr), 1);  // a null alias is an empty one
  EXPECT_STREQ(buffer, "abc");
  KernelClose(handle);
  EXPECT_KERNEL_CLEAN();
}

}  // namespace
