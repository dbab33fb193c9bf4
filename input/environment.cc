// The environment snapshot and the derived test substitution file location.
#include "input/environment.h"

#include <cstdio>

#include "input/environment_internal.h"
#include "platform/platform.h"

namespace vantu::internal {

namespace {

// An address inside this library, used to find the library's own file.
void anchor() {}

}  // namespace

void parseEnvironmentEntries(const std::vector<std::string>& entries,
                             std::map<std::string, std::string>& values) {
  for (const std::string& entry : entries) {
    // Pieces are cut at every '='; a '=' at the very end makes no empty last piece.
    size_t firstCut = entry.find('=');
    if (firstCut == std::string::npos) continue;
    size_t secondCut = entry.find('=', firstCut + 1);
    std::string value =
        entry.substr(firstCut + 1,
                     secondCut == std::string::npos ? std::string::npos : secondCut - firstCut - 1);
    // "A=" holds only one piece, so it is not stored; "A==b" has an empty second piece.
    bool hasSecondPiece = firstCut + 1 < entry.size();
    if (!hasSecondPiece) continue;
    values[entry.substr(0, firstCut)] = value;
  }
}

std::string moduleDirectory(const void* addressInside) {
  std::string path;
  int errorCode = 0;
  if (!platform::modulePathOf(addressInside, path, errorCode)) {
    std::fprintf(stderr, "GetModuleHandle returned %d\n", errorCode);
    path = platform::executablePath();
  }
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

void addTestSubstitutionFile(std::map<std::string, std::string>& values,
                             const std::string& libraryDirectory) {
  auto home = values.find("VANTUHOME");
  // An empty VANTUHOME counts as unset.
  std::string directory =
      home != values.end() && !home->second.empty() ? home->second : libraryDirectory;
  values["TestSubstitutionFile"] = directory + "test_substitution_file.csv";
}

}  // namespace vantu::internal

Environment::Environment() {
  vantu::internal::parseEnvironmentEntries(vantu::platform::environmentBlock(), values);
  std::string libraryDirectory;
  auto home = values.find("VANTUHOME");
  if (home == values.end() || home->second.empty()) {
    libraryDirectory =
        vantu::internal::moduleDirectory(reinterpret_cast<const void*>(&vantu::internal::anchor));
  }
  vantu::internal::addTestSubstitutionFile(values, libraryDirectory);
}

Environment::~Environment() = default;

Environment* Environment::getInstance() {
  // Made once, on the first call of any thread (conversions on several threads may ask at
  // once); never deleted, like the process environment it reflects.
  static Environment* const instance = new Environment();
  return instance;
}

std::string Environment::getValue(const std::string& key) const {
  auto found = values.find(key);
  return found == values.end() ? std::string() : found->second;
}

void Environment::getAllValues(std::map<std::string, std::string>& out) const {
  if (&out != &values) out = values;
}
