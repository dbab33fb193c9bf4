// The steps that build the environment snapshot, visible to the library and its tests only.
#ifndef VANTU_INPUT_ENVIRONMENT_INTERNAL_H_
#define VANTU_INPUT_ENVIRONMENT_INTERNAL_H_

#include <map>
#include <string>
#include <vector>

namespace vantu::internal {

// Fills `values` from "name=value" entries: the text up to the first '=' is the name, the text
// up to the next '=' the value; entries without a non-empty value are left out, and a later
// entry replaces an earlier one of the same name.
void parseEnvironmentEntries(const std::vector<std::string>& entries,
                             std::map<std::string, std::string>& values);

// The directory (with its final separator) of the module that contains `addressInside`. When
// no module contains it, reports "GetModuleHandle returned %d\n" on standard error and uses
// the running executable instead.
std::string moduleDirectory(const void* addressInside);

// Adds "TestSubstitutionFile" to `values`: VANTUHOME when set, else `libraryDirectory`,
// followed directly by "test_substitution_file.csv".
void addTestSubstitutionFile(std::map<std::string, std::string>& values,
                             const std::string& libraryDirectory);

}  // namespace vantu::internal

#endif  // VANTU_INPUT_ENVIRONMENT_INTERNAL_H_
