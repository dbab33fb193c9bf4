// Condition sets announced by "COND:name=value,..." texts and their manager.
#include "store/test_conditions.h"

#include <cctype>

#include "store/split.h"

namespace vantu {

namespace {

// Cuts spaces and tabs from both ends only; a text that is empty or all blanks gives an empty
// string, e.g. "  vdd\t" gives "vdd".
std::string trimBlanks(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

TestConditionSet::TestConditionSet(std::map<std::string, std::string> values)
    : conditions(std::move(values)), key(makeKey(conditions)) {}

// The map is walked in name order, so the same pairs always give the same key whatever order a
// text announced them in: {vdd=1.2, temp=25} gives "temp=25 vdd=1.2 ".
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

// Owned sets are deleted before the map is cleared so none leaks; the empty set is then made again
// so currentSet is never null afterwards, which the constructor relies on.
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

namespace {

// The name=value items of a condition text, or none when it is not one.
std::vector<std::string> conditionItems(const std::string& text) {
  std::vector<std::string> items;
  // Six characters at least: the five-letter prefix with nothing after it is not a condition text.
  // Each prefix letter is uppercased before the compare, so "cond:" matches too.
  if (text.size() < 6) return items;
  static const char kPrefix[] = "COND:";
  for (size_t i = 0; i < 5; ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != kPrefix[i]) return items;
  }
  split(text.substr(5), ',', items, true);
  return items;
}

// The conditions of `from` updated by the items (a text changes only the conditions it names;
// the others stay in force), each name given to `named`.
template <typename Named>
std::map<std::string, std::string> conditionsAfter(const TestConditionSet& from,
                                                   const std::vector<std::string>& items,
                                                   Named named) {
  // Starts from a copy of the old conditions, so names the items leave out keep their values.
  std::map<std::string, std::string> values = from.conditions;
  std::vector<std::string> pieces;
  for (const std::string& item : items) {
    pieces.clear();
    split(item, '=', pieces, true);
    // An item without '=' (e.g. "vdd") is skipped; with more than one '=' only the second piece
    // becomes the value. Only the name is trimmed here.
    if (pieces.size() < 2) continue;
    std::string name = trimBlanks(pieces[0]);
    // Reports the name even when its value does not change.
    named(name);
    values[name] = pieces[1];
  }
  return values;
}

}  // namespace

void TestConditionManager::applyConditionText(const std::string& text) {
  const std::vector<std::string> items = conditionItems(text);
  if (items.empty()) return;
  applyConditions(items);
}

TestConditionSet* TestConditionManager::setAfterText(TestConditionSet* from,
                                                     const std::string& text) const {
  const std::vector<std::string> items = conditionItems(text);
  // Non-condition texts and a null `from` give `from` back unchanged; the no-op callback below
  // keeps condition names untouched, which lets this stay const.
  if (items.empty() || from == nullptr) return from;
  const auto found = setsByKey.find(
      TestConditionSet::makeKey(conditionsAfter(*from, items, [](const std::string&) {})));
  return found != setsByKey.end() ? found->second : nullptr;
}

void TestConditionManager::applyConditions(const std::vector<std::string>& items) {
  std::map<std::string, std::string> values = conditionsAfter(
      *currentSet, items, [this](const std::string& name) { conditionNames.insert(name); });
  std::string key = TestConditionSet::makeKey(values);
  // An equal key means an equal set: it is reused, so each distinct combination exists once and
  // `keys` grows only for new sets.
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
  // The names come in sorted order, so every row's fields line up with the same columns; a null
  // map prints a bare comma for each name.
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
