// Condition sets announced by "COND:name=value,..." texts and their manager.
#include "store/test_conditions.h"

#include <cctype>

#include "store/split.h"

namespace vantu {

namespace {

std::string trimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

TestConditionSet::TestConditionSet(std::map<std::string, std::string> values)
    : conditions(std::move(values)), key(makeKey(conditions)) {}

std::string TestConditionSet::makeKey(const std::map<std::string, std::string>& values) {
  std::string key;
  for (const auto& [name, value] : values) {
    key += name;
    key += '=';
    key += value;
    key += ' ';
  }
  return key;
}

TestConditionManager::TestConditionManager() {
  reset();
}

TestConditionManager::~TestConditionManager() {
  for (auto& entry : setsByKey) delete entry.second;
}

void TestConditionManager::reset() {
  for (auto& entry : setsByKey) delete entry.second;
  setsByKey.clear();
  keys.clear();
  conditionNames.clear();
  emptySet = new TestConditionSet();
  setsByKey.emplace(emptySet->key, emptySet);
  keys.push_back(emptySet->key);
  currentSet = emptySet;
}

void TestConditionManager::applyConditionText(const std::string& text) {
  if (text.size() < 6) return;
  static const char kPrefix[] = "COND:";
  for (size_t i = 0; i < 5; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != kPrefix[i]) return;
  }
  std::vector<std::string> items;
  split(text.substr(5), ',', items, true);
  if (items.empty()) return;
  applyConditions(items);
}

void TestConditionManager::applyConditions(const std::vector<std::string>& items) {
  // A condition text changes only the conditions it names; the others stay in force.
  std::map<std::string, std::string> values = currentSet->conditions;
  std::vector<std::string> pieces;
  for (const std::string& item : items) {
    pieces.clear();
    split(item, '=', pieces, true);
    if (pieces.size() < 2) continue;
    std::string name = trimBlanks(pieces[0]);
    conditionNames.insert(name);
    values[name] = pieces[1];
  }
  std::string key = TestConditionSet::makeKey(values);
  auto found = setsByKey.find(key);
  if (found != setsByKey.end()) {
    currentSet = found->second;
    return;
  }
  auto* set = new TestConditionSet(std::move(values));
  setsByKey.emplace(key, set);
  keys.push_back(key);
  currentSet = set;
}

void TestConditionManager::printConditionValues(
    FILE* out, const std::map<std::string, std::string>* conditions) {
  for (const std::string& name : conditionNames) {
    const std::string* value = nullptr;
    if (conditions != nullptr) {
      auto found = conditions->find(name);
      if (found != conditions->end()) value = &found->second;
    }
    if (value == nullptr) {
      std::fputc(',', out);
      continue;
    }
    std::fputs(",\"", out);
    std::fwrite(value->data(), 1, value->size(), out);
    std::fputc('"', out);
  }
}

}  // namespace vantu
