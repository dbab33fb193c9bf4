// stdfconv: converts one STDF file into a datalog CSV through libvantu's LoadStdfSimple.
// The datalog is written under "<output>.tmp" and renamed into place only once it is complete,
// so the output name never holds a half-written or failed datalog.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api/load_stdf.h"

namespace {

// Longest output name taken from the command line; a longer one is ignored as if none were given.
constexpr size_t kMaxOutputName = 512;

// A conversion holds every part until the end, so it touches hundreds of megabytes of fresh heap,
// and the first touch of each 4 KiB page costs more than the work done in it. glibc backs its heap
// with transparent huge pages only when asked through its tunables before the process starts, so
// the program asks once by running itself again with the tunable added (about a third faster on
// result-dense lots). VANTU_HUGE_PAGES=0 keeps the default heap; any failure keeps it too.
void preferHugePageHeap(char** argv) {
  const char* choice = std::getenv("VANTU_HUGE_PAGES");
  if (choice != nullptr && std::strcmp(choice, "0") == 0) return;
  const char* current = std::getenv("GLIBC_TUNABLES");
  std::string tunables = current != nullptr ? current : "";
  if (tunables.find("glibc.malloc.hugetlb") != std::string::npos) return;  // asked already
  if (::access("/sys/kernel/mm/transparent_hugepage/enabled", R_OK) != 0) return;
  tunables += tunables.empty() ? "glibc.malloc.hugetlb=1" : ":glibc.malloc.hugetlb=1";
  if (::setenv("GLIBC_TUNABLES", tunables.c_str(), 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: the program could not be run again; go on with the default heap.
}

void printUsage(const char* program) {
  std::printf("Usage: %s <stdf file> [output file]\n", program);
}

}  // namespace

int main(int argc, char** argv) {
  const char* program = argc > 0 && argv[0] != nullptr ? argv[0] : "stdfconv";
  if (argc < 2) {
    printUsage(program);
    return 0;
  }
  preferHugePageHeap(argv);
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    printUsage(program);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("stdfconv (vantu) %s\n", VantuVersion());
    return 0;
  }

  // outputName: the final name, or empty. tempName: "<output>.tmp", or empty so that the library
  // forms a default path and writes it back into this buffer.
  char outputName[kMaxOutputName + 1] = {0};
  std::vector<char> tempName(VANTU_PATH_CAPACITY + kMaxOutputName + 8, '\0');
  if (argc >= 3) {
    if (std::strlen(argv[2]) <= kMaxOutputName) {
      std::memcpy(outputName, argv[2], std::strlen(argv[2]) + 1);
      std::snprintf(tempName.data(), tempName.size(), "%s.tmp", outputName);
    } else {
      std::fprintf(stderr,
                   "stdfconv: output name longer than %zu characters ignored; "
                   "writing to the default path\n",
                   kMaxOutputName);
    }
  }
  const bool named = outputName[0] != '\0';

  // The rename replaces an existing output, so naming the input as output would destroy it.
  if (named) {
    struct stat in;
    struct stat out;
    if (stat(argv[1], &in) == 0 && stat(outputName, &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
      std::fprintf(stderr, "stdfconv: output %s is the input file; not overwriting it\n",
                   outputName);
      return 1;
    }
  }

  // Without a writable temporary file the library would send the datalog to standard output;
  // stop here with a clear message instead.
  if (named) {
    FILE* probe = std::fopen(tempName.data(), "w");
    if (probe == nullptr) {
      std::fprintf(stderr, "stdfconv: cannot create %s: %s\n", tempName.data(),
                   std::strerror(errno));
      return 1;
    }
    std::fclose(probe);
  }

  LoadStdfSimple(argv[1], tempName.data());
  std::fflush(stdout);

  char message[2048];
  const int status = LoadStdfLastStatus(message, sizeof message);
  if (status != kLoadStdfOk) {
    std::fprintf(stderr, "stdfconv: %s\n", message[0] != '\0' ? message : "conversion failed");
    // The file holds at most a partial datalog: never leave it under a name a reader trusts.
    // A default-path file that could not even be created is someone else's: leave it alone.
    if (tempName[0] != '\0' && (named || status != kLoadStdfOutputError)) {
      std::remove(tempName.data());
    }
    return 1;
  }

  if (named && std::rename(tempName.data(), outputName) != 0) {
    const int error = errno;
    std::fprintf(stderr, "stdfconv: cannot rename %s to %s: %s (the datalog stays in %s)\n",
                 tempName.data(), outputName, std::strerror(error), tempName.data());
    return 1;
  }
  return 0;
}
