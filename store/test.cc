// Test catalogue model: tests and the program objects of an MIR.
#include "store/test.h"

namespace vantu {

TestNameInfoHolder::~TestNameInfoHolder() = default;

Test::Test(uint32_t testNumber, std::string testName)
    : number(testNumber), name(std::move(testName)) {}
Test::~Test() = default;

Program::~Program() = default;
ProgramRevision::~ProgramRevision() = default;

}  // namespace vantu
