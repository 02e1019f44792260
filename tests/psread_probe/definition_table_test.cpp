// The DefinitionTable: what a definition statement becomes, the aliases
// "bind def" and "load def" make, lookups by first word, and the bounds.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The table grows past its first capacity and index size, keeping every
// entry where it was stored (pointers taken earlier stay good) and the
// first entry of a name; at DEFINITION_TABLE_LIMIT entries nothing more is
// stored and the alias stays.
TEST_F(DefinitionTableTest, GrowsUpToItsLimit) {
  char alias[DEF_ALIAS_CAPACITY] = "keep";
  ASSERT_EQ(definitionTableStore(&table, "/n0 first def", alias), RES_SUCCESS);
  const char* first = definitionTableFind(&table, "n0");
  for (int index = 1; index < DEFINITION_TABLE_LIMIT; index++) {
    std::string statement = "/n" + std::to_string(index % 70000) + " " + std::to_string(index) + " def";
    ASSERT_EQ(definitionTableStore(&table, statement.c_str(), alias), RES_SUCCESS);
  }
  EXPECT_EQ(table.count, DEFINITION_TABLE_LIMIT);
  EXPECT_EQ(definitionTableFind(&table, "n0"), first);
  EXPECT_STREQ(first, "n0 first");
  EXPECT_STREQ(definitionTableFind(&table, "n69999"), "n69999 69999");  // the first of its name
  EXPECT_EQ(definitionTableStore(&table, "/bd bind def bind def", alias), RES_SUCCESS);
  EXPECT_EQ(table.count, DEFINITION_TABLE_LIMIT);
  EXPECT_STREQ(alias, "keep");
  EXPECT_EQ(definitionTableFind(&table, "bd"), nullptr);
}

// A store walks the index; names that collide in it make the walk long,
// and the store reports the slots looked at past the first.
TEST_F(DefinitionTableTest, StoreChargesItsIndexWalk) {
  char alias[DEF_ALIAS_CAPACITY] = "";
  int64_t work = 0;
  ASSERT_EQ(definitionTableStoreCharged(&table, "/a 1 def", alias, &work), RES_SUCCESS);
  EXPECT_EQ(work, 0);
  // Names whose hashes share their low bits, found by search.
  std::vector<std::string> colliding;
  uint32_t wanted = 0;
  for (uint32_t candidate = 0; colliding.size() < 40; candidate++) {
    std::string name = "c" + std::to_string(candidate);
    uint32_t hash = 2166136261u;
    for (char character : name) hash = (hash ^ (unsigned char)character) * 16777619u;
    hash &= uint32_t(DEFINITION_INDEX_FIRST_SLOTS - 1);
    if (colliding.empty()) wanted = hash;
    if (hash == wanted) colliding.push_back(name);
  }
  work = 0;
  for (const std::string& name : colliding) {
    ASSERT_EQ(definitionTableStoreCharged(&table, ("/" + name + " 1 def").c_str(), alias, &work), RES_SUCCESS);
  }
  // Each entry goes into the index one store later: 39 of them so far.
  EXPECT_GE(work, int64_t(38 * 39 / 2));
  EXPECT_STREQ(definitionTableFind(&table, colliding.back().c_str()), (colliding.back() + " 1").c_str());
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
