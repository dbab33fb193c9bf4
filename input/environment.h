// Process-wide configuration values: a snapshot of the environment plus the location of the
// test substitution file.
#ifndef VANTU_INPUT_ENVIRONMENT_H_
#define VANTU_INPUT_ENVIRONMENT_H_

#include <map>
#include <string>

#include "vantu/platform/export.h"

// Holds every environment variable of the process as it was at the first getInstance, and
// "TestSubstitutionFile": the home directory (VANTUHOME, else the library's own directory)
// followed directly by "test_substitution_file.csv".
class VANTU_EXPORT Environment {
 public:
  // The single instance (a process default: it reflects the process environment), created on
  // the first call of any thread and kept until the process ends.
  static Environment* getInstance();

  // The value stored under `key` (case matters), or an empty string.
  std::string getValue(const std::string& key) const;
  // Replaces the contents of `values` with a copy of all pairs.
  void getAllValues(std::map<std::string, std::string>& values) const;

  virtual ~Environment();

  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  Environment();

  std::map<std::string, std::string> values;
};

#endif  // VANTU_INPUT_ENVIRONMENT_H_
