// The state of a two-pass conversion: what the planning read learns about every part (its fate
// under sampling and the unique rules, the wafer it takes later, the sites it resolves to) and
// the cursors the replaying read walks the final model with.
#ifndef VANTU_STORE_TWO_PASS_H_
#define VANTU_STORE_TWO_PASS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/stdf_data_store.h"

class Wafer;

namespace vantu {
class Part;
class Test;
class TestSite;
class TestConditionSet;
class DiagnosticSink;

namespace internal {

class PartPipe;

// How far a read has come: insertions and wafers taken of the final model (the planning read
// made them), parts made and filed, site lookups made and TSRs read.
struct ReplayCounts {
  size_t insertionsTaken = 0;
  size_t wafersTaken = 0;
  uint64_t created = 0;
  uint64_t filed = 0;
  uint64_t siteLookups = 0;
  uint64_t summaries = 0;
  bool operator==(const ReplayCounts&) const = default;
};

// Where the replaying read stands: its counts and the part it filed last.
struct ReplayCursors : ReplayCounts {
  // The part filed last and whether it is printed (it is handed over once closed).
  Part* filedPart = nullptr;
  bool filedPrintable = false;
  // Set when the read met a record the planning read did not resolve the same way.
  bool diverged = false;
};

struct PieceOutput;
class PieceRunner;

// A place between two records where no part is open on any site, with the counts the replaying
// read has there: a second read may begin at it as well as at the start.
struct SplitPoint {
  size_t input = 0;      // the input, by reading order
  long long offset = 0;  // of the next record in that input
  ReplayCounts counts;
  size_t testGuess = 0;  // the store's guess of the next test
};

// A conversion that reads its inputs twice. The planning read runs every record handler as a
// one-pass conversion does, but parts keep no results and are released once filed, so the
// model (tests, insertions, wafers, bins, sites, conditions) ends complete and small. Then, while
// the datalog's rows are written, the replaying read runs the handlers again over that final
// model: nothing is created, insertions and wafers are taken in the order the planning read made
// them, and each part is handed to the row writer as soon as it is filed, then released.
struct TwoPass {
  enum class Phase { kPlanning, kReplaying, kIdle };
  Phase phase = Phase::kPlanning;

  // Reads every input again through the store's reader (set by the host; called once per walk
  // of the filed parts).
  std::function<void()> readAgain;

  // --- learned while planning ------------------------------------------------------------
  uint64_t created = 0;  // parts made, in order
  uint64_t filed = 0;    // parts filed, in order
  // Sampling (only while it is on): whether the part made n-th is left out, whether each open
  // part is, and whether the part filed n-th is.
  std::vector<bool> sampledOut;
  std::unordered_map<const Part*, bool> openSampledOut;
  std::vector<bool> filedSampledOut;
  // With a unique rule: whether the part filed n-th is still the one printed at the end.
  std::vector<bool> kept;
  // Parts filed and printed (not sampled out, not superseded).
  uint64_t printable = 0;
  // (parts filed when a WRR came, its wafer): a part filed without a wafer takes the wafer of
  // the first WRR after it.
  std::vector<std::pair<uint64_t, const Wafer*>> waferFixups;
  // Site lookups (counted in order) whose answer the final model would give differently: a
  // site of another head found by number while the insertion had one site group.
  uint64_t siteLookups = 0;
  std::map<uint64_t, TestSite*> siteAnswers;
  // Tests renamed by a TSR while reading, with the name they had before (the replaying read
  // starts from those names, so that records find the tests they found the first time).
  // TSRs read while planning, and for each that renamed tests (by reading order) how many tests
  // the catalogue held then: the second read meets tests made later under the same number, and
  // the TSR must leave those alone as it did the first time.
  uint64_t summaries = 0;
  std::unordered_map<uint64_t, uint32_t> renamingSummaries;
  std::map<Test*, std::string> namesBefore;
  std::map<Test*, std::string> namesAfter;
  // The insertion number (the count of its part id in its insertion) of the part filed n-th.
  std::vector<uint32_t> insertionNumbers;
  // Split points in reading order, at least kPieceBytes apart (every one with everyBoundary).
  std::vector<SplitPoint> splitPoints;
  bool everyBoundary = false;
  size_t inputsBegun = 0;
  bool pastMrr = false;   // the input being planned has passed its MRR: nothing is read after it
  bool splitOff = false;  // damage was skipped: the records after it may frame differently
  // The inputs, for a second read that starts inside them (empty: inputs are only read whole).
  std::vector<StdfDataStore::TwoPassInput> pieceInputs;
  // Pieces the last replaying read was cut into (0: it read the inputs whole).
  size_t piecesRead = 0;

  // --- the replaying read ------------------------------------------------------------------
  // Its cursors when it reads on the calling thread (pieces on other threads have their own).
  ReplayCursors cursors;
  const std::function<void(Part*)>* visit = nullptr;
  // The row writer's thread while the replaying read uses one (null: parts are written on the
  // reading thread).
  PartPipe* pipe = nullptr;
  // System-wide CPU time when planning began, to tell whether another core was free.
  bool sampledCpu = false;
  uint64_t busyAtStart = 0;
  uint64_t idleAtStart = 0;
  // The sinks of the store and its reader while a replaying read silences them.
  DiagnosticSink* storeSink = nullptr;
  DiagnosticSink* readerSink = nullptr;
};

// A piece of the second read running on a thread of its own: the open parts, cursors and
// condition set its record handlers use instead of the store's, and the printable parts it
// filed, waiting to be written in order. Used by one thread at a time.
struct ReplayLane {
  const StdfDataStore* store = nullptr;
  std::map<std::pair<int16_t, int16_t>, Part*> openParts;
  Part* openPartCursor = nullptr;
  std::pair<int16_t, int16_t> lastOpenKey{0, 0};
  Part* lastOpenPart = nullptr;
  std::vector<StdfDataStore::OpenSlot> openSlots;
  size_t testGuess = 0;
  ReplayCursors cursors;
  TestConditionSet* conditionSet = nullptr;
  std::vector<Part*> filed;  // owned; handed over in batches
  PieceOutput* output = nullptr;
  PieceRunner* runner = nullptr;
};

// Whether a core beside the calling thread's looks free now: this process may use two or more,
// and fewer other threads are running on the system than it has cores less one. True where the
// system does not say. VANTU_TWO_PASS_THREADS=1 or 2 in the environment answers instead.
bool secondCoreLooksFree();

}  // namespace internal
}  // namespace vantu

#endif  // VANTU_STORE_TWO_PASS_H_
