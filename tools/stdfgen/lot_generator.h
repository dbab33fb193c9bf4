// Synthetic STDF V4 lot: the options of stdfgen and the writer that turns them into records.
#ifndef VANTU_TOOLS_STDFGEN_LOT_GENERATOR_H_
#define VANTU_TOOLS_STDFGEN_LOT_GENERATOR_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace vantu::stdfgen {

struct LotOptions {
  long parts = 100;        // parts tested (PIR/PRR pairs)
  int tests = 20;          // parametric tests (one PTR per part each)
  int sites = 4;           // sites tested in parallel, numbered 1..sites
  long partsPerWafer = 0;  // 0: package test without wafers or coordinates
  int byteOrder = 2;       // 1 big-endian, 2 little-endian (FAR CPU_TYPE)
  int mprTests = 0;        // multi-result tests of kMprPins results each
  int ftrTests = 0;        // functional tests
  bool dtr = false;        // a QUALDATA lot-data DTR and one DTR per part
  bool full = false;       // every PTR with all optional fields (else only a test's first PTR)
  bool v4_2007 = false;    // also the V4-2007 records: VUR, PSR/NMR/CNR/SSR/CDR, an STR per part
  uint64_t seed = 1;
};

inline constexpr int kMprPins = 4;

// Writes the whole lot to `out` (not closed). When `truth` is not null, writes there, as tab-
// separated lines, the values the datalog of the lot is expected to show (see lot_generator.cc).
void generateLot(const LotOptions& options, FILE* out, FILE* truth);

}  // namespace vantu::stdfgen

#endif  // VANTU_TOOLS_STDFGEN_LOT_GENERATOR_H_
