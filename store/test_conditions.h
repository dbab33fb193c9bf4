// Test conditions announced by "COND:" DTR texts: immutable condition sets and their manager.
#ifndef VANTU_STORE_TEST_CONDITIONS_H_
#define VANTU_STORE_TEST_CONDITIONS_H_

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "vantu/platform/export.h"

namespace vantu {

// A set of condition name -> value pairs and the key text naming it. Never changes once made.
class VANTU_EXPORT TestConditionSet {
 public:
  TestConditionSet() = default;
  // Takes the conditions and builds the key from them.
  explicit TestConditionSet(std::map<std::string, std::string> values);

  // "name=value " for each condition in name order; empty for no conditions.
  static std::string makeKey(const std::map<std::string, std::string>& values);

  std::map<std::string, std::string> conditions;
  std::string key;
};

// Turns condition texts into condition sets. Each datalog printer has one of its own, so the
// names and sets of one conversion never become columns of another (parts keep condition keys,
// not sets). The manager owns every set it makes; sets live until it is reset or destroyed.
// Not thread-safe: one thread uses a manager at a time.
class VANTU_EXPORT TestConditionManager {
 public:
  // A fresh manager holding only the empty set (tests and hosts may make private ones).
  TestConditionManager();
  virtual ~TestConditionManager();
  TestConditionManager(const TestConditionManager&) = delete;
  TestConditionManager& operator=(const TestConditionManager&) = delete;

  TestConditionSet* getCurrentSet() { return currentSet; }

  // Back to the state of a new manager: only the empty set, current; every other set is
  // deleted and every condition name forgotten.
  void reset();

  // Interprets one DTR text; only texts starting with "COND:" (any letter case) change anything.
  void applyConditionText(const std::string& text);
  // Makes the set of the current conditions updated by the name=value items current.
  void applyConditions(const std::vector<std::string>& items);
  // The set applyConditionText(text) would make current were `from` current, without changing
  // anything: null when that set does not exist yet.
  TestConditionSet* setAfterText(TestConditionSet* from, const std::string& text) const;
  // One CSV field per known condition name: ,"value" when `conditions` has it, else ",".
  void printConditionValues(FILE* out, const std::map<std::string, std::string>* conditions);

  TestConditionSet* currentSet = nullptr;              // the set in force
  TestConditionSet* emptySet = nullptr;                // the set without conditions
  std::set<std::string> conditionNames;                // every name ever announced
  std::map<std::string, TestConditionSet*> setsByKey;  // owns the sets
  std::vector<std::string> keys;                       // keys in creation order
};

}  // namespace vantu

#endif  // VANTU_STORE_TEST_CONDITIONS_H_
