// The DefinitionTable: what a definition statement becomes, the aliases
// "bind def" and "load def" make, lookups by first word, and the bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/codes.h"
#include "psread/definition_table.h"
#include "tests/support/test_files.h"

namespace {

class DefinitionTableTest : public ::testing::Test {
 protected:
  void SetUp() override { definitionTableInit(&table); }
  void TearDown() override {
    definitionTableRelease(&table);
    EXPECT_KERNEL_CLEAN();
  }
  DefinitionTable table;
};

// Statements are given as the statement reader hands them over (braces
// dropped, blanks collapsed).
TEST_F(DefinitionTableTest, StoredEntriesAndAliases) {
  struct StoreCase {
    const char* statement;
    const char* aliasBefore;
    const char* entry;
    const char* aliasAfter;
  } cases[] = {
      {"/width 100 def", "", "width 100", ""},
      {"/bd bind def bind def", "", "bd def", "bd"},              // /bd {bind def} bind def
      {"/bd bind def def", "", "bd bind def", ""},                // /bd {bind def} def
      {"/bd /def load def", "", "bd /def load", ""},              // match must end 2 before the cut end
      {"/ld load def xx def", "x", "ld def", "ld"},               // "load def" inside the body
      {"/elevenchars bind def bind def", "", "elevenchars def", "elevenchars"},
      {"/twelve_chars bind def bind def", "old", "twelve_chars def", "old"},  // too long for the alias
      {"/a def", "", "a", ""},                                    // no value
      {"/def", "", "", ""},                                       // nothing at all
      {"/dopic gsave width height 8 [width 0 0 height neg 0 height] currentfile picstr readhexstring pop image "
       "grestore def",
       "", "dopic gsave width height 8 [width 0 0 height neg 0 height] currentfile picstr readhexstring pop image "
       "grestore",
       ""},
  };
  for (const StoreCase& storeCase : cases) {
    SCOPED_TRACE(storeCase.statement);
    char alias[DEF_ALIAS_CAPACITY];
    std::snprintf(alias, sizeof alias, "%s", storeCase.aliasBefore);
    int32_t before = table.count;
    ASSERT_EQ(definitionTableStore(&table, storeCase.statement, alias), RES_SUCCESS);
    ASSERT_EQ(table.count, before + 1);
    EXPECT_STREQ(table.entries[before], storeCase.entry);
    EXPECT_STREQ(alias, storeCase.aliasAfter);
  }
}

TEST_F(DefinitionTableTest, LookupByFirstWord) {
  char alias[DEF_ALIAS_CAPACITY] = "";
  for (const char* statement : {"/def", "/ x def", "/width 100 def", "/w 1 def", "/width 200 def", "/a def"}) {
    ASSERT_EQ(definitionTableStore(&table, statement, alias), RES_SUCCESS);
  }
  EXPECT_STREQ(definitionTableFind(&table, "width"), "width 100");  // the first of two
  EXPECT_STREQ(definitionTableFind(&table, "w"), "w 1");            // not a prefix of "width"
  EXPECT_EQ(definitionTableFind(&table, "wid"), nullptr);
  EXPECT_EQ(definitionTableFind(&table, "width 100"), nullptr);
  EXPECT_STREQ(definitionTableFind(&table, "a"), "a");
  EXPECT_EQ(definitionTableFind(&table, ""), nullptr);  // neither "" nor " x" matches
  EXPECT_STREQ(definitionEntryValue("width 100"), "100");
  EXPECT_STREQ(definitionEntryValue("a"), "");
  EXPECT_STREQ(definitionEntryValue(""), "");
}

// Past 500 entries nothing more is stored and the alias stays.
TEST_F(DefinitionTableTest, FullTableStoresNothing) {
  char alias[DEF_ALIAS_CAPACITY] = "keep";
  for (int index = 0; index < DEFINITION_TABLE_CAPACITY; index++) {
    std::string statement = "/n" + std::to_string(index) + " 1 def";
    ASSERT_EQ(definitionTableStore(&table, statement.c_str(), alias), RES_SUCCESS);
  }
  EXPECT_EQ(definitionTableStore(&table, "/bd bind def bind def", alias), RES_SUCCESS);
  EXPECT_EQ(table.count, DEFINITION_TABLE_CAPACITY);
  EXPECT_STREQ(alias, "keep");
  EXPECT_EQ(definitionTableFind(&table, "bd"), nullptr);
  EXPECT_STREQ(definitionTableFind(&table, "n499"), "n499 1");
}

TEST_F(DefinitionTableTest, AllocationFailureStoresNothing) {
  char alias[DEF_ALIAS_CAPACITY] = "";
  KernelTestSetFault(KERNEL_TEST_ALLOCATE, 1, 0, -1);
  EXPECT_EQ(definitionTableStore(&table, "/bd bind def bind def", alias), ERR_NO_MEMORY);
  KernelTestClearFaults();
  EXPECT_EQ(table.count, 0);
  EXPECT_STREQ(alias, "");
}

}  // namespace
