// The two-pass conversion of the data store: planning without results, then a second read over
// the final model that hands each part to the row writer as soon as it is filed.
#include "store/two_pass.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

#include "input/stdf_reader.h"
#include "store/filed_parts.h"
#include "store/stdf_data_store.h"

namespace vantu {
namespace internal {

// Hands the parts a replaying read files to the row writer on a thread of its own, in batches
// and in filing order, so that decoding and formatting run on two cores. The queue is bounded:
// memory stays flat whichever side is slower.
class PartPipe {
 public:
  explicit PartPipe(const std::function<void(Part*)>& visit)
      : visit_(visit), worker_([this] { work(); }) {}
  ~PartPipe() { stop(); }
  PartPipe(const PartPipe&) = delete;
  PartPipe& operator=(const PartPipe&) = delete;

  // Takes ownership of `part`.
  void push(Part* part) {
    batch_.push_back(part);
    if (batch_.size() >= kBatchParts) handOver();
  }

  // Hands over the last batch and waits until every part is written and released. Rethrows what
  // the row writer threw.
  void finish() {
    stop();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }

 private:
  static constexpr size_t kBatchParts = 16;
  static constexpr size_t kMaxBatches = 8;

  void stop() {
    if (!worker_.joinable()) return;
    handOver();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_one();
    worker_.join();
  }

  void handOver() {
    if (batch_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.size() < kMaxBatches; });
    queue_.push_back(std::move(batch_));
    batch_ = {};
    lock.unlock();
    ready_.notify_one();
  }

  void work() {
    for (;;) {
      std::vector<Part*> batch;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty() || done_; });
        if (queue_.empty()) return;
        batch = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      for (Part* part : batch) {
        std::unique_ptr<Part> owned(part);
        if (error_) continue;  // after a failure the parts are only released
        try {
          visit_(part);
        } catch (...) {
          error_ = std::current_exception();
        }
      }
    }
  }

  const std::function<void(Part*)>& visit_;
  std::vector<Part*> batch_;  // filled by the reading thread
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::vector<Part*>> queue_;
  bool done_ = false;
  std::exception_ptr error_;  // written by the worker, read after the join
  std::thread worker_;        // last: starts once the members above exist
};

// Hands the parts a piece filed to the runner (defined with it, below).
void handOverParts(ReplayLane& lane);

}  // namespace internal

namespace {

// Cores this process may run on.
unsigned usableCores() {
#if defined(__linux__)
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// Busy and idle time of all cores so far, in clock ticks (false where the system does not say).
bool cpuTimes(uint64_t& busy, uint64_t& idle) {
#if defined(__linux__)
  FILE* stat = std::fopen("/proc/stat", "r");
  if (stat == nullptr) return false;
  unsigned long long v[8] = {};
  const int got = std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1],
                              &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
  std::fclose(stat);
  if (got < 5) return false;
  idle = v[3] + v[4];
  busy = v[0] + v[1] + v[2] + v[5] + v[6] + v[7];
  return true;
#else
  (void)busy;
  (void)idle;
  return false;
#endif
}

// Threads running on the system now, this one included (0 where the system does not say), and
// the cores it has online.
unsigned runningThreads(unsigned& online) {
#if defined(__linux__)
  const long cores = sysconf(_SC_NPROCESSORS_ONLN);
  online = cores > 0 ? static_cast<unsigned>(cores) : 1u;
  FILE* load = std::fopen("/proc/loadavg", "r");
  if (load == nullptr) return 0;
  double averages[3] = {};
  unsigned running = 0, threads = 0;
  const int got = std::fscanf(load, "%lf %lf %lf %u/%u", &averages[0], &averages[1], &averages[2],
                              &running, &threads);
  std::fclose(load);
  return got == 5 ? running : 0;
#else
  online = 1;
  return 0;
#endif
}

// The piece of a second read the calling thread runs (null: none).
thread_local internal::ReplayLane* currentLane VANTU_FAST_TLS = nullptr;

// Parts a piece read beside the writer hands over at a time.
constexpr size_t kLaneBatchParts = 16;

// Parts below which a second thread costs more than it gives.
constexpr uint64_t kPartsForTwoThreads = 64;

// Input bytes between two split points: a piece's rows are small enough to buffer, and pieces
// are many enough to share between threads.
constexpr long long kPieceBytes = 4ll << 20;

// VANTU_TWO_PASS_SPLIT: -1 off, 1 at every boundary, 0 unset.
int splitSwitch() {
  const char* value = std::getenv("VANTU_TWO_PASS_SPLIT");
  if (value == nullptr) return 0;
  if (std::strcmp(value, "off") == 0) return -1;
  if (std::strcmp(value, "every") == 0) return 1;
  return 0;
}

}  // namespace

void StdfDataStore::planTwoPassConversion(std::function<void()> readAgain) {
  twoPass_ = std::make_unique<internal::TwoPass>();
  planning_ = true;
  twoPass_->readAgain = std::move(readAgain);
  twoPass_->sampledCpu = cpuTimes(twoPass_->busyAtStart, twoPass_->idleAtStart);
  twoPass_->everyBoundary = splitSwitch() > 0;
  // No part keeps its results: there is nothing to move to a temporary file.
  maxMemory_ = 0;
}

void StdfDataStore::setTwoPassInputs(const std::vector<TwoPassInput>& inputs) {
  if (twoPass_ == nullptr || splitSwitch() < 0) return;
  for (const TwoPassInput& input : inputs) {
    const bool cut = input.data != nullptr ? StdfReader::readsRecordsBetween(input.data, input.size)
                                           : StdfReader::readsRecordsBetween(input.name.c_str());
    if (!cut) return;  // a compressed input is read whole, and so are the others
  }
  twoPass_->pieceInputs = inputs;
}

size_t StdfDataStore::twoPassPieces() const {
  return twoPass_ != nullptr ? twoPass_->piecesRead : 0;
}

void StdfDataStore::noteTwoPassDamage() {
  if (twoPass_ == nullptr) return;
  twoPass_->splitOff = true;
  twoPass_->splitPoints.clear();
}

void StdfDataStore::noteSplitPoint() {
  internal::TwoPass& pass = *twoPass_;
  // Records after an MRR are not read; a renamed test would have to be named back; damage
  // may frame the bytes after it otherwise than a read from inside them does.
  if (!openParts.empty() || pass.pieceInputs.empty() || pass.splitOff || pass.pastMrr ||
      !pass.namesBefore.empty() || pass.inputsBegun == 0 || reader == nullptr) {
    return;
  }
  const long long offset = reader->getRecordEndOffset();
  if (offset < 0) return;
  const size_t input = pass.inputsBegun - 1;
  if (!pass.everyBoundary) {
    const bool sameInput = !pass.splitPoints.empty() && pass.splitPoints.back().input == input;
    if (offset - (sameInput ? pass.splitPoints.back().offset : 0) < kPieceBytes) return;
  }
  internal::SplitPoint point;
  point.input = input;
  point.offset = offset;
  point.counts.insertionsTaken = insertions.size();
  point.counts.wafersTaken = wafers.size();
  point.counts.created = pass.created;
  point.counts.filed = pass.filed;
  point.counts.siteLookups = pass.siteLookups;
  point.counts.summaries = pass.summaries;
  point.testGuess = nextTestGuess_;
  pass.splitPoints.push_back(point);
}

bool StdfDataStore::isReplaying() const {
  return replaying_;
}

bool StdfDataStore::twoPassDiverged() const {
  return twoPass_ != nullptr && twoPass_->cursors.diverged;
}

internal::ReplayLane* StdfDataStore::laneOfThisThread() const {
  if (currentLane == nullptr || currentLane->store != this) return nullptr;
  return currentLane;
}

StdfDataStore::OpenState StdfDataStore::laneOpenState() {
  if (internal::ReplayLane* lane = laneOfThisThread()) {
    return OpenState{lane->openParts,    lane->openPartCursor, lane->lastOpenKey,
                     lane->lastOpenPart, lane->openSlots,      lane->testGuess};
  }
  return ownOpenState();
}

Part* StdfDataStore::firstOpenPart() {
  OpenState s = openState();
  return s.parts.empty() ? nullptr : s.parts.begin()->second;
}

internal::ReplayCursors& StdfDataStore::replayCursors() {
  if (internal::ReplayLane* lane = replayLane()) return lane->cursors;
  return twoPass_->cursors;
}

uint32_t StdfDataStore::beginSummary() {
  if (twoPass_ == nullptr) return UINT32_MAX;
  internal::TwoPass& pass = *twoPass_;
  if (!replaying_) {
    ++pass.summaries;
    return UINT32_MAX;
  }
  const uint64_t index = replayCursors().summaries++;
  auto renaming = pass.renamingSummaries.find(index);
  return renaming == pass.renamingSummaries.end() ? 0 : renaming->second;
}

void StdfDataStore::summaryRenamed() {
  if (twoPass_ == nullptr || replaying_ || twoPass_->summaries == 0) return;
  twoPass_->renamingSummaries[twoPass_->summaries - 1] =
      static_cast<uint32_t>(std::max(testsByNumber.size(), testsByName.size()));
}

void StdfDataStore::noteRename(Test* test) {
  if (twoPass_ == nullptr || replaying_ || test == nullptr) return;
  twoPass_->namesBefore.try_emplace(test, test->name);
}

TestSite* StdfDataStore::siteOf(unsigned char head, unsigned char site) {
  SubLotInsertion* insertion = currentInsertion;
  if (twoPass_ == nullptr) return insertion->findOrCreateSite(head, site);
  internal::TwoPass& pass = *twoPass_;
  if (replaying_) {
    internal::ReplayCursors& cursors = replayCursors();
    const uint64_t lookup = cursors.siteLookups++;
    if (!pass.siteAnswers.empty()) {
      auto answer = pass.siteAnswers.find(lookup);
      if (answer != pass.siteAnswers.end()) return answer->second;
    }
    const size_t before = insertion->sites.size();
    TestSite* found = insertion->findOrCreateSite(head, site);
    if (insertion->sites.size() != before) cursors.diverged = true;
    return found;
  }
  const uint64_t lookup = pass.siteLookups++;
  // With one site group the number alone decides; the final model may hold more groups, and then
  // head and number do: such an answer is kept for the second read.
  const bool numberDecides = insertion->siteGroups.size() == 1;
  TestSite* found = insertion->findOrCreateSite(head, site);
  if (numberDecides && found->headNumber() != head) pass.siteAnswers.emplace(lookup, found);
  return found;
}

uint64_t StdfDataStore::twoPassPrintable() const {
  const internal::TwoPass& pass = *twoPass_;
  if (pass.phase != internal::TwoPass::Phase::kPlanning) return pass.printable;
  auto sampledOut = [&](uint64_t index) {
    return index < pass.filedSampledOut.size() && pass.filedSampledOut[index];
  };
  uint64_t count = 0;
  if (useUniquePartXY || useUniquePartSerial) {
    for (const Part* part : parts) {
      const uint64_t index = filed_->indexOf(part);
      if (index != internal::FiledParts::kNone && !sampledOut(index)) ++count;
    }
    return count;
  }
  for (uint64_t i = 0; i < pass.filed; ++i) {
    if (!sampledOut(i)) ++count;
  }
  return count;
}

void StdfDataStore::partClosed(Part* part) {
  if (twoPass_ == nullptr || part == nullptr) return;
  internal::TwoPass& pass = *twoPass_;
  if (replaying_) {
    internal::ReplayCursors& cursors = replayCursors();
    if (cursors.filedPart != part) return;
    cursors.filedPart = nullptr;
    internal::ReplayLane* lane = replayLane();
    if (!cursors.filedPrintable || pass.visit == nullptr) {
      delete part;
    } else if (lane != nullptr) {
      lane->filed.push_back(part);
      if (lane->filed.size() >= kLaneBatchParts) internal::handOverParts(*lane);
    } else if (pass.pipe != nullptr) {
      pass.pipe->push(part);
    } else {
      std::unique_ptr<Part> owned(part);
      (*pass.visit)(part);
    }
    return;
  }
  if (pass.phase == internal::TwoPass::Phase::kPlanning) noteSplitPoint();
  // Without a unique rule nothing looks at a filed part again: it goes at once.
  if (pass.phase != internal::TwoPass::Phase::kPlanning || useUniquePartXY || useUniquePartSerial) {
    return;
  }
  if (!parts.empty() && parts.back() == part) {
    parts.pop_back();
    delete part;
  }
}

void StdfDataStore::fileReplayedPart(Part* part, SubLotInsertion* insertion) {
  internal::TwoPass& pass = *twoPass_;
  internal::ReplayCursors& cursors = replayCursors();
  const uint64_t index = cursors.filed++;
  // The count of the part's id in its insertion, as planning counted it: a read that begins
  // inside the inputs has not seen the parts before.
  if (insertion != nullptr && index < pass.insertionNumbers.size()) {
    part->setInsertionNumber(static_cast<int>(pass.insertionNumbers[static_cast<size_t>(index)]));
  } else if (insertion != nullptr) {
    cursors.diverged = true;  // a part planning did not file
  }
  if (part->getWafer() == nullptr) {
    auto fixup = std::upper_bound(
        pass.waferFixups.begin(), pass.waferFixups.end(), index,
        [](uint64_t at, const std::pair<uint64_t, const Wafer*>& f) { return at < f.first; });
    if (fixup != pass.waferFixups.end()) part->setWafer(fixup->second);
  }
  const bool kept = pass.kept.empty() || (index < pass.kept.size() && pass.kept[index]);
  cursors.filedPart = part;
  cursors.filedPrintable = kept && !part->isIgnorePartData();
}

void StdfDataStore::endPlanning() {
  internal::TwoPass& pass = *twoPass_;
  // A record peek only serves planning: the second read goes without its call per record.
  if (reader != nullptr) reader->setRecordPeek(nullptr, nullptr);
  pass.printable = twoPassPrintable();
  if (useUniquePartXY || useUniquePartSerial) {
    pass.kept.assign(static_cast<size_t>(pass.filed), false);
    for (const Part* part : parts) {
      const uint64_t index = filed_->indexOf(part);
      if (index < pass.filed) pass.kept[static_cast<size_t>(index)] = true;
    }
  }
  pass.phase = internal::TwoPass::Phase::kIdle;
  planning_ = false;
  // A host that read other inputs than it named cannot have its second read cut.
  if (pass.inputsBegun != pass.pieceInputs.size()) pass.splitPoints.clear();
  // A piece after the last part would write nothing.
  while (!pass.splitPoints.empty() && pass.splitPoints.back().counts.filed == pass.filed) {
    pass.splitPoints.pop_back();
  }
  // The skeletons of planning (no results) are not printed: only their fates were needed.
  deleteHeldParts();
  filed_->clear();
  pass.openSampledOut.clear();
  for (const auto& entry : pass.namesBefore) pass.namesAfter[entry.first] = entry.first->name;
}

int StdfDataStore::twoPassThreads() const {
  const internal::TwoPass& pass = *twoPass_;
  if (const char* forced = std::getenv("VANTU_TWO_PASS_THREADS")) {
    if (std::strcmp(forced, "1") == 0) return 1;
    if (std::strcmp(forced, "2") == 0) return 2;
  }
  if (pass.filed < kPartsForTwoThreads || usableCores() < 2) return 1;
  // A core left idle while the first read ran (on one of them) takes the row writer; when the
  // others were busy, a second thread would only take turns with the first.
  uint64_t busy = 0, idle = 0;
  if (!pass.sampledCpu || !cpuTimes(busy, idle)) return 2;
  const uint64_t idleTicks = idle - pass.idleAtStart;
  const uint64_t allTicks = idleTicks + (busy - pass.busyAtStart);
  if (allTicks < 20) return 2;  // too short a read to tell
  const double idleCores = static_cast<double>(idleTicks) / static_cast<double>(allTicks) *
                           static_cast<double>(usableCores());
  return idleCores >= 0.5 ? 2 : 1;
}

void StdfDataStore::rewindModel() {
  internal::TwoPass& pass = *twoPass_;
  currentInsertion = nullptr;
  pass.cursors = internal::ReplayCursors();
  for (const auto& entry : pass.namesBefore) entry.first->name = entry.second;
  lastOpenPart_ = nullptr;
  openPartCursor = nullptr;
  openSlots_.clear();
  nextTestGuess_ = 0;
}

void StdfDataStore::takeNextInsertion() {
  internal::ReplayCursors& cursors = replayCursors();
  if (replayLane() != nullptr) {
    cursors.diverged = true;  // pieces read beside others never change the insertion
  } else if (cursors.insertionsTaken < insertions.size()) {
    currentInsertion = insertions[cursors.insertionsTaken++];
  } else {
    cursors.diverged = true;  // an insertion planning did not make
  }
}

Wafer* StdfDataStore::takeWafer(bool next) {
  internal::ReplayCursors& cursors = replayCursors();
  if (next || cursors.wafersTaken == 0) {
    if (cursors.wafersTaken < wafers.size()) {
      ++cursors.wafersTaken;
    } else {
      cursors.diverged = true;  // a wafer planning did not make
      return wafers.empty() ? nullptr : wafers.back();
    }
  }
  return wafers[cursors.wafersTaken - 1];
}

void StdfDataStore::replay(const std::function<void(Part*)>& visit) {
  internal::TwoPass& pass = *twoPass_;
  if (pass.phase == internal::TwoPass::Phase::kPlanning) endPlanning();
  SubLotInsertion* finalInsertion = currentInsertion;
  // Every line of the records was said by the first read.
  pass.storeSink = diagnostics_;
  pass.readerSink = reader != nullptr ? &reader->diagnostics() : nullptr;
  diagnostics_ = &discardedDiagnostics();
  if (reader != nullptr) reader->setDiagnostics(&discardedDiagnostics());

  rewindModel();
  pass.visit = &visit;
  pass.phase = internal::TwoPass::Phase::kReplaying;
  replaying_ = true;
  const int threads = twoPassThreads();
  const bool inPieces = replaysInPieces(threads);
  std::unique_ptr<internal::PartPipe> pipe;
  if (!inPieces && threads > 1) pipe = std::make_unique<internal::PartPipe>(visit);
  pass.pipe = pipe.get();
  try {
    if (inPieces) {
      // Beside the calling thread (which writes the rows), a thread per core reads pieces.
      replayPieces(threads > 1 ? static_cast<int>(std::min(usableCores(), 4u)) : 0);
    } else {
      pass.piecesRead = 0;
      pass.readAgain();
    }
    if (pipe) pipe->finish();
  } catch (...) {
    replaying_ = false;
    pass.pipe = nullptr;
    pipe.reset();  // waits for the writer
    throw;
  }
  pass.pipe = nullptr;
  pipe.reset();
  replaying_ = false;
  pass.phase = internal::TwoPass::Phase::kIdle;
  pass.visit = nullptr;
  if (!inPieces &&
      (pass.cursors.insertionsTaken != insertions.size() || pass.cursors.filed != pass.filed)) {
    pass.cursors.diverged = true;
  }

  // Parts the second read left open were not filed the first time either.
  dropOpenParts();
  lastOpenPart_ = nullptr;
  currentInsertion = finalInsertion;
  for (const auto& entry : pass.namesAfter) entry.first->name = entry.second;
  diagnostics_ = pass.storeSink;
  if (reader != nullptr) reader->setDiagnostics(pass.readerSink);
}

bool StdfDataStore::replaysInPieces(int threads) const {
  const internal::TwoPass& pass = *twoPass_;
  if (pass.splitOff || pass.splitPoints.empty()) return false;
  return pass.everyBoundary || threads > 1;
}

void StdfDataStore::moveCursors(const internal::SplitPoint& point) {
  internal::TwoPass& pass = *twoPass_;
  if (!openParts.empty() || point.counts.insertionsTaken > insertions.size()) {
    pass.cursors.diverged = true;
    dropOpenParts();
  }
  internal::ReplayCursors& cursors = pass.cursors;
  static_cast<internal::ReplayCounts&>(cursors) = point.counts;
  cursors.insertionsTaken = std::min(cursors.insertionsTaken, insertions.size());
  currentInsertion =
      cursors.insertionsTaken > 0 ? insertions[cursors.insertionsTaken - 1] : nullptr;
  cursors.filedPart = nullptr;
  nextTestGuess_ = point.testGuess;
  lastOpenPart_ = nullptr;
  openPartCursor = nullptr;
  openSlots_.clear();
}

bool StdfDataStore::pieceEnded(const internal::ReplayCursors& cursors, bool noneOpen,
                               const internal::SplitPoint* to) const {
  if (to == nullptr) {
    // The last piece ends where planning ended (parts left open there were not filed).
    return cursors.insertionsTaken == insertions.size() && cursors.filed == twoPass_->filed;
  }
  return noneOpen && static_cast<const internal::ReplayCounts&>(cursors) == to->counts;
}

bool StdfDataStore::readPiece(StdfReader& via, const internal::SplitPoint& from,
                              const internal::SplitPoint* to) {
  const internal::TwoPass& pass = *twoPass_;
  const size_t last = to != nullptr ? to->input : pass.pieceInputs.size() - 1;
  for (size_t i = from.input; i <= last && i < pass.pieceInputs.size(); ++i) {
    const long long begin = i == from.input ? from.offset : 0;
    const long long end = to != nullptr && i == to->input ? to->offset : -1;
    if (begin == end) continue;
    const TwoPassInput& input = pass.pieceInputs[i];
    const bool whole = input.data != nullptr
                           ? via.readRecordsBetween(input.data, input.size, begin, end)
                           : via.readRecordsBetween(input.name.c_str(), begin, end);
    if (!whole) return false;
  }
  return true;
}

void StdfDataStore::replayPieceHere(const internal::SplitPoint& from,
                                    const internal::SplitPoint* to) {
  internal::TwoPass& pass = *twoPass_;
  moveCursors(from);
  const bool whole = readPiece(*reader, from, to);
  if (!whole || !pieceEnded(pass.cursors, openParts.empty(), to)) pass.cursors.diverged = true;
}

namespace internal {

// The parts of one piece read on another thread, in filing order, until they are written.
struct PieceOutput {
  std::vector<Part*> parts;  // owned; guarded by the runner's mutex, like `done`
  bool done = false;
  bool diverged = false;
  std::exception_ptr error;
};

// Runs the pieces of a second read: the calling thread writes every part in order and reads
// the pieces that change what all pieces share (an insertion begins, tests are renamed) itself,
// with nothing else running; `workers` threads read the other pieces, each with its own reader
// and lane, a few pieces ahead of the writing at most, so that memory stays flat.
class PieceRunner {
 public:
  PieceRunner(StdfDataStore& store, StdfReader& reader, std::vector<SplitPoint> starts,
              std::vector<bool> alone)
      : store_(store),
        reader_(reader),
        starts_(std::move(starts)),
        alone_(std::move(alone)),
        outputs_(starts_.size()) {}
  ~PieceRunner() { stop(); }
  PieceRunner(const PieceRunner&) = delete;
  PieceRunner& operator=(const PieceRunner&) = delete;

  void start(int workers) {
    for (int i = 0; i < workers; ++i) {
      workers_.emplace_back([this, copy = StdfReader(reader_)]() mutable { work(copy); });
    }
  }

  size_t pieces() const { return starts_.size(); }
  const SplitPoint& from(size_t k) const { return starts_[k]; }
  const SplitPoint* to(size_t k) const {
    return k + 1 < starts_.size() ? &starts_[k + 1] : nullptr;
  }
  bool alone(size_t k) const { return alone_[k] || workers_.empty(); }

  // Piece `k` is the one written now: pieces after it may start.
  void writing(size_t k) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      writing_ = k;
      if (alone(k) && next_ == k) next_ = k + 1;  // read by the calling thread
    }
    changed_.notify_all();
  }

  // Waits for the next parts of piece `k` (moved into `parts`); false once the piece is done
  // and every part was taken. Rethrows what its reading threw.
  bool take(size_t k, std::vector<Part*>& parts, bool& diverged) {
    std::unique_lock<std::mutex> lock(mutex_);
    PieceOutput& out = outputs_[k];
    changed_.wait(lock, [&] { return !out.parts.empty() || out.done; });
    parts.swap(out.parts);
    if (!parts.empty()) return true;
    diverged = out.diverged;
    if (out.error) std::rethrow_exception(out.error);
    return false;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    for (PieceOutput& out : outputs_) {
      for (Part* part : out.parts) delete part;
      out.parts.clear();
    }
  }

  // Called from a lane: hands its filed parts to the piece's output.
  void handOver(ReplayLane& lane) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::vector<Part*>& parts = lane.output->parts;
      parts.insert(parts.end(), lane.filed.begin(), lane.filed.end());
    }
    lane.filed.clear();
    changed_.notify_all();
  }

 private:
  // Pieces read ahead of the one written, at most.
  static constexpr size_t kAhead = 3;

  // Whether a thread beside the writer may read piece `k` now: the pieces before it that change
  // the shared state are behind the writer, and it is not too far ahead.
  bool startable(size_t k) const {
    if (k >= writing_ + kAhead) return false;
    for (size_t i = writing_; i < k; ++i) {
      if (alone_[i]) return false;
    }
    return !alone_[k];
  }

  void work(StdfReader& reader) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stopping_ || next_ >= starts_.size() || startable(next_); });
      if (stopping_ || next_ >= starts_.size()) return;
      const size_t k = next_++;
      lock.unlock();
      read(reader, k);
      lock.lock();
      outputs_[k].done = true;
      changed_.notify_all();
    }
  }

  void read(StdfReader& reader, size_t k) {
    PieceOutput& out = outputs_[k];
    ReplayLane lane;
    lane.store = &store_;
    lane.output = &out;
    lane.runner = this;
    const SplitPoint& from = starts_[k];
    lane.testGuess = from.testGuess;
    static_cast<ReplayCounts&>(lane.cursors) = from.counts;
    bool diverged = false;
    try {
      currentLane = &lane;
      const bool whole = store_.readPiece(reader, from, to(k));
      currentLane = nullptr;
      diverged = !whole || lane.cursors.diverged ||
                 !store_.pieceEnded(lane.cursors, lane.openParts.empty(), to(k));
      handOver(lane);
    } catch (...) {
      currentLane = nullptr;
      std::lock_guard<std::mutex> lock(mutex_);
      out.error = std::current_exception();
    }
    for (Part* part : lane.filed) delete part;
    // Parts still open at the piece's end were not filed by planning either.
    for (auto& entry : lane.openParts) delete entry.second;
    std::lock_guard<std::mutex> lock(mutex_);
    out.diverged = diverged;
  }

  StdfDataStore& store_;
  StdfReader& reader_;
  const std::vector<SplitPoint> starts_;
  const std::vector<bool> alone_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<PieceOutput> outputs_;
  size_t writing_ = 0;  // the piece written now
  size_t next_ = 0;     // the next piece a thread beside the writer reads
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace internal

namespace internal {

bool secondCoreLooksFree() {
  if (const char* forced = std::getenv("VANTU_TWO_PASS_THREADS")) {
    if (std::strcmp(forced, "1") == 0) return false;
    if (std::strcmp(forced, "2") == 0) return true;
  }
  if (usableCores() < 2) return false;
  // The count is of one instant: a short task (a kernel thread writing back a file) may be in
  // it, so a core taken is looked at twice more, a millisecond apart.
  for (int look = 0; look < 3; ++look) {
    if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    unsigned online = 1;
    const unsigned running = runningThreads(online);
    if (running == 0 || running - 1 < online - 1) return true;
  }
  return false;
}

void handOverParts(ReplayLane& lane) {
  lane.runner->handOver(lane);
}

}  // namespace internal

void StdfDataStore::replayPieces(int workers) {
  internal::TwoPass& pass = *twoPass_;
  std::vector<internal::SplitPoint> starts(1);  // the first input's start, as rewound
  starts.insert(starts.end(), pass.splitPoints.begin(), pass.splitPoints.end());
  // A piece reads alone when it changes the insertion (or makes one), or renames tests.
  std::vector<bool> alone(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t endInsertions =
        k + 1 < starts.size() ? starts[k + 1].counts.insertionsTaken : insertions.size();
    alone[k] = starts[k].counts.insertionsTaken != endInsertions ||
               (k + 1 == starts.size() && !pass.namesBefore.empty());
  }
  // Set while the threads beside this one run (the runner joins them before it goes).
  lanesRunning_ = workers > 0;
  struct LanesOff {
    bool& running;
    ~LanesOff() { running = false; }
  } lanesOff{lanesRunning_};
  internal::PieceRunner runner(*this, *reader, std::move(starts), std::move(alone));
  runner.start(workers);
  auto keepGoing = [this] { return !keepReplaying_ || keepReplaying_(); };
  std::vector<Part*> parts;
  bool going = true;
  for (size_t k = 0; k < runner.pieces() && going; ++k) {
    runner.writing(k);
    if (runner.alone(k)) {
      replayPieceHere(runner.from(k), runner.to(k));
      going = keepGoing();
      continue;
    }
    bool diverged = false;
    while (going && runner.take(k, parts, diverged)) {
      for (size_t i = 0; i < parts.size(); ++i) {
        std::unique_ptr<Part> owned(parts[i]);
        parts[i] = nullptr;
        try {
          if (going) (*pass.visit)(owned.get());
        } catch (...) {
          for (Part* rest : parts) delete rest;
          parts.clear();
          throw;
        }
        going = going && keepGoing();
      }
      parts.clear();
    }
    if (diverged) pass.cursors.diverged = true;
  }
  runner.stop();
  pass.piecesRead = runner.pieces();
}

}  // namespace vantu
