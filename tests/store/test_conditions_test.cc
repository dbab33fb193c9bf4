// vantu::Test conditions: "COND:" parsing, keys, set reuse and condition value cells.
#include "store/test_conditions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vantu {
namespace {

using Conditions = std::map<std::string, std::string>;

// open_memstream only updates text and size when the stream is flushed or closed, so the stream is
// closed before the string is built, and the buffer is freed afterwards because the stream
// allocated it.
std::string PrintValues(TestConditionManager& manager,
                        const std::map<std::string, std::string>* conditions) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  manager.printConditionValues(out, conditions);
  std::fclose(out);
  std::string result(text, size);
  std::free(text);
  return result;
}

// A new manager already holds one set: the empty set, with an empty key. It is both the current
// set and the only entry in keys and setsByKey.
TEST(TestConditionManagerTest, StartsWithTheEmptySetCurrent) {
  TestConditionManager manager;
  ASSERT_NE(manager.getCurrentSet(), nullptr);
  EXPECT_EQ(manager.getCurrentSet(), manager.emptySet);
  EXPECT_EQ(manager.emptySet->key, "");
  EXPECT_EQ(manager.keys, std::vector<std::string>{""});
  EXPECT_EQ(manager.setsByKey.size(), 1u);
}

// After reset the manager is back in its initial state, and later texts build keys from scratch
// without any name left over from before.
TEST(TestConditionManagerTest, ResetForgetsEveryNameAndSet) {
  TestConditionManager manager;
  manager.applyConditionText("COND:TEMP=25,VDD=1.8");
  manager.applyConditionText("COND:TEMP=85");
  manager.reset();
  EXPECT_TRUE(manager.conditionNames.empty());
  EXPECT_EQ(manager.keys, std::vector<std::string>{""});
  EXPECT_EQ(manager.setsByKey.size(), 1u);
  EXPECT_EQ(manager.getCurrentSet(), manager.emptySet);
  manager.applyConditionText("COND:A=1");
  // A key lists each condition as name=value followed by one blank.
  EXPECT_EQ(manager.getCurrentSet()->key, "A=1 ");
}

TEST(TestConditionManagerTest, ManagersKeepTheirConditionsApart) {
  TestConditionManager first;
  TestConditionManager second;
  first.applyConditionText("COND:A=1");
  EXPECT_EQ(first.conditionNames, std::set<std::string>{"A"});
  EXPECT_TRUE(second.conditionNames.empty());
  EXPECT_EQ(second.getCurrentSet(), second.emptySet);
}

// Conditions add up: a later text merges into the current set's conditions instead of replacing
// them. So applying TEMP=25 again leaves VDD in force, and the set with the matching key is
// reused.
TEST(TestConditionManagerTest, LaterTextsKeepEarlierConditionsInForce) {
  TestConditionManager manager;
  manager.applyConditionText("COND:TEMP=25");
  TestConditionSet* temp = manager.getCurrentSet();
  EXPECT_EQ(temp->key, "TEMP=25 ");
  manager.applyConditionText("COND:VDD=1.8");
  TestConditionSet* both = manager.getCurrentSet();
  EXPECT_EQ(both->key, "TEMP=25 VDD=1.8 ");
  manager.applyConditionText("COND:TEMP=25");
  EXPECT_EQ(manager.getCurrentSet(), both);  // reused, not back to TEMP alone
  EXPECT_EQ(manager.keys, (std::vector<std::string>{"", "TEMP=25 ", "TEMP=25 VDD=1.8 "}));
  EXPECT_EQ(manager.conditionNames, (std::set<std::string>{"TEMP", "VDD"}));

  // Once the current set is pointed back at the empty set, TEMP=25 merges with nothing, and its
  // key finds the TEMP-only set made earlier.
  manager.currentSet = manager.emptySet;
  manager.applyConditionText("COND:TEMP=25");
  EXPECT_EQ(manager.getCurrentSet(), temp);
}

// The "COND:" prefix is matched without regard to case, and items are split on commas. The name is
// trimmed, and the value is the piece after the first '=' up to any further '='. An item missing a
// name or a value is dropped.
TEST(TestConditionManagerTest, ConditionTextsAreParsedTolerantly) {
  struct Case {
    const char* text;
    const char* key;  // of the current set afterwards
  };
  const Case cases[] = {
      {"cond: TEMP =25", "TEMP=25 "},  // lower-case prefix, blanks around the name
      {"COND:A=1,,B=2", "A=1 B=2 "},   // empty items dropped
      {"COND:\tX\t=a=b", "X=a "},      // further pieces ignored
      {"COND:", ""},                   // too short
      {"COND", ""},                    //
      {"CONDX=1", ""},                 // wrong prefix
      {"NOTE:COND:A=1", ""},           //
      {"COND:A", ""},                  // no value
      {"COND:A=", ""},                 //
      {"COND:=1", ""},                 //
      {"COND:,,,", ""},                // nothing but separators
      {"COND:V=1 ", "V=1  "},          // the value is kept as written
  };
  for (const Case& c : cases) {
    // Each case gets a fresh manager, so conditions from earlier cases cannot merge in.
    TestConditionManager manager;
    manager.applyConditionText(c.text);
    EXPECT_EQ(manager.getCurrentSet()->key, c.key) << c.text;
  }
}

// Each name the manager knows, in sorted order, writes a comma and then its quoted value, or
// nothing when the map lacks it. With X, Y and Z known and only Y given, the result is ",,\"2\",".
// A null map gives the commas alone.
TEST(TestConditionManagerTest, ValueCellsFollowAllKnownNames) {
  TestConditionManager manager;
  manager.applyConditions({"X=1", "Y=2", "Z=3"});
  std::map<std::string, std::string> onlyY = {{"Y", "2"}};
  EXPECT_EQ(PrintValues(manager, &onlyY), ",,\"2\",");
  EXPECT_EQ(PrintValues(manager, nullptr), ",,,");
  EXPECT_EQ(PrintValues(manager, &manager.getCurrentSet()->conditions), ",\"1\",\"2\",\"3\"");
}

// The key follows the map's name order, not the order the conditions were written.
TEST(TestConditionSetTest, KeyListsConditionsInNameOrder) {
  TestConditionSet set(Conditions{{"VDD", "1.8"}, {"TEMP", "25"}});
  EXPECT_EQ(set.key, "TEMP=25 VDD=1.8 ");
  EXPECT_EQ(TestConditionSet().key, "");
}

}  // namespace
}  // namespace vantu
