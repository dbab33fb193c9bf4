// The record consumer that builds the in-memory model of one conversion: tests, parts, sites,
// bins, wafers, lots and sub-lot insertions. Abstract: the datalog printer derives from it.
#ifndef VANTU_STORE_STDF_DATA_STORE_H_
#define VANTU_STORE_STDF_DATA_STORE_H_

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "vantu/input/diagnostics.h"
#include "vantu/input/stdf_user.h"
#include "vantu/platform/export.h"
#include "vantu/store/lot_context.h"
#include "vantu/store/part.h"
#include "vantu/store/test.h"

namespace vantu {

class StdfReader;
class TR;
namespace internal {
class FiledParts;
class PieceRunner;
struct ReplayCursors;
struct ReplayLane;
struct SplitPoint;
struct TwoPass;
}  // namespace internal

// Builds parts, tests, sites, wafers and insertions from the records a StdfReader dispatches.
// The store binds itself to one reader (which must outlive it), registers the file-level
// records it needs, and handles MIR, MRR, PCR, PMR, SDR, WIR, WRR, WCR, PTR, MPR and FTR; a
// derived class (the datalog printer) handles the part-level records and writes the output.
//
// Ownership: the store owns its tests, programs, lots, wafers and every sub-lot insertion it
// made (with their site groups, sites, program revisions and pin maps); its destructor releases
// them. Filed parts (`parts`, `replacedParts`) are normally deleted by the printer after
// printing; whatever parts are still held when the store is destroyed (filed or still open) are
// deleted by the store's destructor, before the insertions they point to.
class VANTU_EXPORT StdfDataStore : public StdfUser {
 public:
  // Opens `outputFile` (when not null), becomes `reader`'s consumer, registers MIR, MRR, WIR,
  // WRR and SDR, and loads the test substitution file.
  StdfDataStore(StdfReader& reader, const char* outputFile);
  ~StdfDataStore() override;
  StdfDataStore(const StdfDataStore&) = delete;
  StdfDataStore& operator=(const StdfDataStore&) = delete;

  void start(const std::string& fileName, const std::string& containerName) override;
  bool finish(std::vector<std::string>& messages) override = 0;
  void printOutput(std::vector<std::string>& messages) override = 0;

  void processFar(FARRecord* record) override;
  void processAtr(ATR* record) override;
  void processMir(MIR* record) override;
  void processMrr(MRR* record) override;
  void processPcr(PCR* record) override;
  void processSbr(SBR* record) override;
  void processHbr(HBR* record) override;
  void processPmr(PMR* record) override;
  void processPgr(PGR* record) override;
  void processPlr(PLR* record) override;
  void processRdr(RDR* record) override;
  void processSdr(SDR* record) override;
  void processWir(WIR* record) override;
  void processWrr(WRR* record) override;
  void processWcr(WCR* record) override;
  void processPir(PIR* record) override;
  void processPrr(PRR* record) override;
  void processTsr(TSR* record) override;
  void processPtr(PTR* record) override;
  void processMpr(MPR* record) override;
  void processFtr(FTR* record) override;
  void processDtr(DTR* record) override;
  void processGdr(GDR* record) override;
  void processEps(EPS* record) override;
  void processBps(BPS* record) override;

  // Closes the current output file (unless it is stdout) and opens `name` for writing (empty:
  // no output file). An unopenable file leaves outputFile null.
  void changeOutputFileName(const std::string& name) override;
  std::string getOutputFileName() const override;

  // New virtual operations (their order is part of the binary interface).
  // The test filed under `number` that `name` identifies, or null.
  virtual Test* findTestByNumber(long number, const std::string& name);
  // "Data File,Lot id, Sub Lot id, Tester,Date, Time," without a line end.
  virtual void printHeaderInfo(FILE* out);
  // The quoted file, lot, sub-lot, tester, date and time fields of an insertion, each followed
  // by a comma; a null insertion gives the file field and five empty fields.
  virtual void printInsertionInfo(FILE* out, SubLotInsertion* insertion);

  // --- test catalogue ---------------------------------------------------------------------
  // The record's test (by number and name), or null for a null record or no match.
  Test* findTest(TR* record);
  Test* findTest(long number, const std::string& name);
  void setUniqueByNumber(bool on) { uniqueByNumber = on; }
  // A new test filed in the catalogue, or null while headerWritten is set.
  Test* createTest(unsigned long number, const std::string& name);
  // Applies the substitution pairs, or else the cut tokens, or else trims blanks around a name
  // that contains a blank.
  std::string normalizeTestName(const std::string& name);
  // Finds or creates the record's test and lets it learn limits, scales and units. Null for a
  // null record or when creation is refused.
  Test* findOrCreateTest(PTR* record);
  Test* findOrCreateTest(MPR* record);
  Test* findOrCreateTest(FTR* record);
  // Reads the test substitution file named by the "TestSubstitutionFile" setting.
  void loadTestSubstitutions();

  // --- options ----------------------------------------------------------------------------
  void setIncludeFilePath(bool on) { includeFilePath = on; }
  bool getIncludeFilePath() const { return includeFilePath; }
  void setUseUniquePartSerial(bool on);
  void setUseUniquePartXY(bool on) { useUniquePartXY = on; }
  // Below 100 turns sampling on (seeding the standard generator with the time); 100 or more
  // turns it off.
  void setPercentDataIncluded(int percent);

  // --- parts, insertions and wafers -------------------------------------------------------
  // The open part of (head, site), made (joining the current insertion and latest wafer, and
  // sampled) when there is none; makes a default insertion first when there is no MIR yet.
  Part* getOrCreatePart(short head, short site);
  // The open part of (head, site); with one open head, the last open part of that site number.
  Part* findOpenPart(short head, short site);
  // Cycles through the open parts.
  Part* nextOpenPart();
  // Forgets the open part of (head, site) once its part record was handled.
  void closeOpenPart(short head, short site);
  // Deletes the parts still open (not filed) and forgets them: called when the reader skipped
  // damaged bytes, since records after the skip cannot complete the parts the damage cut.
  void dropOpenParts();
  // An insertion from a default MIR (empty lot and program names).
  void makeDefaultInsertion();
  // The first wafer whose id is `id`, or null.
  Wafer* findWafer(const std::string& id);

  // --- memory budget ----------------------------------------------------------------------
  // Bytes a conversion may hold (0: no limit). Half of it goes to filed parts; past that, the
  // parts filed longest ago move to an unnamed temporary file (in $TMPDIR, else /tmp) and come
  // back one at a time when they are printed, so that memory no longer grows with the number of
  // parts. The output is the same byte for byte. While parts are moved out, getParts() lists
  // only those still in memory (forEachFiledPart visits them all), parts superseded under a unique
  // rule are released once closed, and a moved part's address is not kept.
  void setMaxMemory(uint64_t bytes) { maxMemory_ = bytes; }
  uint64_t getMaxMemory() const { return maxMemory_; }
  // The budget a new store starts with (0 at first). The load functions' printers take it.
  static void setDefaultMaxMemory(uint64_t bytes);
  static uint64_t getDefaultMaxMemory();
  // Filed parts, in memory and moved out (parts superseded under a unique rule included until
  // they are released).
  size_t filedPartCount() const;
  // Filed parts that printOutput will print: not ignored by sampling, not superseded under a
  // unique rule. Counted without reading moved parts back.
  size_t printablePartCount() const;
  // Calls `visit` with every filed part in filing order, skipping those superseded under a unique
  // rule; parts moved out come first, each read back into a part that lives during its call
  // only. False when the temporary file could not be read back (spillError() says why).
  bool forEachFiledPart(const std::function<void(Part*)>& visit);
  // Why parts could not be moved out or read back, or empty.
  const std::string& spillError() const;

  // --- two-pass conversion ----------------------------------------------------------------
  // Makes this conversion read its inputs twice, holding no part's results: call before the
  // first record. The reads that follow plan (parts are filed and released at once, results are
  // not kept); every later walk of the filed parts (forEachFiledPart, and so printOutput) calls
  // `readAgain`, which must read the same inputs again through the same reader, and hands each
  // part to the walk as soon as that read files it. The datalog is the same byte for byte;
  // memory stays flat whatever the number of parts, and no temporary file is made (the memory
  // budget is not needed). For inputs that can be read twice (not a file still being written,
  // not standard input) and a single datalog (not one output per file or per archive entry).
  void planTwoPassConversion(std::function<void()> readAgain);
  bool isTwoPassConversion() const { return twoPass_ != nullptr; }
  // True while the second read of a two-pass conversion runs (hosts counting parts per record
  // count them once).
  bool isReplaying() const;
  // True while the first read of a two-pass conversion runs (it plans; no part keeps results).
  bool isPlanning() const { return planning_; }
  // True when a second read met records that did not resolve as they did the first time (the
  // datalog is then not to be trusted).
  bool twoPassDiverged() const;
  // Lets the second read begin inside the inputs, at places where the first read had no part
  // open, and so run in pieces: input i (in reading order) is the file `name`, or the `size`
  // bytes at `data` (not owned; unchanged until the conversion ends). Only uncompressed inputs
  // are cut, and only when every input is one; call before the first record. Without it the
  // second read reads the inputs whole. VANTU_TWO_PASS_SPLIT=every in the environment cuts at
  // every such place (for tests), VANTU_TWO_PASS_SPLIT=off never.
  struct TwoPassInput {
    std::string name;
    const void* data = nullptr;
    size_t size = 0;
  };
  void setTwoPassInputs(const std::vector<TwoPassInput>& inputs);
  // Pieces the last second read ran in (0: it read the inputs whole).
  size_t twoPassPieces() const;
  // Asked on the calling thread after each part written while pieces of a second read run on
  // other threads (their record handlers ask no host), and after each piece: false stops the
  // second read there. Null: never asked.
  void setTwoPassKeepReading(std::function<bool()> keepReading) {
    keepReplaying_ = std::move(keepReading);
  }
  // Tells a two-pass conversion that its first read met damage: the second read reads the
  // inputs whole, as the first one did.
  void noteTwoPassDamage();

  // Where the store's diagnostic lines go: the sink set here (not owned; null: none set), else
  // the reader's. Lines of the constructor go to the reader's.
  void setDiagnostics(DiagnosticSink* sink) { diagnostics_ = sink; }
  DiagnosticSink& diagnostics() const;

  // Writes each line in order, with nothing between or after them.
  void printStringVector(const std::vector<std::string>& lines, FILE* out);

  // Observers for hosts and tests.
  SubLotInsertion* getCurrentInsertion() const { return currentInsertion; }
  const std::vector<Part*>& getParts() const { return parts; }
  const std::vector<Part*>& getReplacedParts() const { return replacedParts; }
  const std::vector<SubLotInsertion*>& getInsertions() const { return insertions; }
  const std::vector<Wafer*>& getWafers() const { return wafers; }
  const std::multimap<uint32_t, Test*>& getTestsByNumber() const { return testsByNumber; }
  FILE* getOutputFile() const { return outputFile; }

 protected:
  // Files a completed part under the unique-XY or unique-serial rule and numbers its
  // insertions. Ownership of `part` passes to the `parts` list.
  void addPart(Part* part, SubLotInsertion* insertion);
  // Gives `wafer` to every filed part that has none yet (moved-out parts included).
  void assignWaferToFiledParts(const Wafer* wafer);
  // Forgets the parts moved out and the names of all filed parts (the printer calls it once it
  // has printed and released them).
  void forgetFiledParts();
  // The part record of `part` was handled (the part is filed and closed). In a two-pass
  // conversion the part goes at once: released while planning, handed to the walk of filed
  // parts while replaying. Call after closeOpenPart.
  void partClosed(Part* part);
  // The site of (head, site) in the current insertion, made when the insertion has none.
  TestSite* siteOf(unsigned char head, unsigned char site);
  // While replaying, the model is final: record handlers only take what planning made.
  bool replaying() const { return replaying_; }
  // `test` is about to be renamed: planning keeps its first name, which the second read starts
  // from, so that records find the tests they found the first time.
  void noteRename(Test* test);
  // A TSR is read: the highest test sequence it may rename (every test in one pass and while
  // planning; while replaying, the tests made before it was first read, 0 when it renamed none
  // then). summaryRenamed() tells planning that the TSR just begun renamed tests.
  uint32_t beginSummary();
  void summaryRenamed();
  // The open part of the lowest (head, site), or null when none is open.
  Part* firstOpenPart();
  // The piece of a second read that the calling thread runs for this store, or null: record
  // handlers then use the piece's open parts, cursors and condition set instead of the store's.
  internal::ReplayLane* replayLane() const { return lanesRunning_ ? laneOfThisThread() : nullptr; }
  internal::ReplayLane* laneOfThisThread() const;

  using HeadSite = std::pair<int16_t, int16_t>;
  using XY = std::pair<int32_t, int32_t>;

  // Parts begun and not yet closed. Change it only through getOrCreatePart and closeOpenPart,
  // which keep the store's last-part cache in step.
  std::map<HeadSite, Part*> openParts;
  Part* openPartCursor = nullptr;  // last part handed out by nextOpenPart
  int32_t percentDataIncluded = 100;
  // The insertion new parts join; always the last of `insertions`, and owned by the store like
  // them. A derived class that deletes it itself must clear the pointer, so that the store's
  // destructor does not release it again.
  SubLotInsertion* currentInsertion = nullptr;
  std::string currentFileName;
  StdfReader* reader = nullptr;              // not owned
  DiagnosticSink* diagnostics_ = nullptr;    // not owned; null: the reader's
  std::map<std::string, std::string> lots;   // LOT_ID -> lot text; insertions point to the values
  std::vector<Wafer*> wafers;                // owned; the last one is the current wafer
  std::vector<SubLotInsertion*> insertions;  // owned, creation order
  std::vector<Part*> parts;                  // filed parts, filing order
  std::vector<Part*> replacedParts;          // parts superseded under the unique-XY rule
  std::map<std::string, Program*> programs;  // owned, by JOB_NAM
  bool includeFilePath = false;
  bool headerWritten = false;                    // while set, no test is created
  std::multimap<uint32_t, Test*> testsByNumber;  // owns the tests
  std::map<std::string, Test*> testsByName;      // by normalized name, with trackTestsByName
  bool trackTestsByName = false;
  std::map<std::string, std::string> substitutions;  // text to replace -> replacement
  std::vector<std::string> cutTokens;
  FILE* outputFile = nullptr;
  std::string outputFileName;
  bool uniqueByNumber = false;
  bool samplingOn = false;
  std::string message;  // pending host message (datalog printer)
  bool useUniquePartSerial = false;
  bool useUniquePartXY = false;

 private:
  // Deletes every part the store holds (open, filed, replaced) once and empties those lists.
  void deleteHeldParts();
  // The reader's resume callback: drops the open parts of the store `context`.
  static void dropPartsInterruptedByDamage(void* context, long long offset, long long length);

  void fillTestFromRecord(Test* test, unsigned char optFlag, bool optionalFieldsPresent,
                          float loLimit, float hiLimit, signed char llmScale, signed char hlmScale,
                          signed char resScale);
  Wafer* appendWafer();

  // Every filed part by its filing index, in memory or moved out, with the unique rules and the
  // parts they dropped.
  std::unique_ptr<internal::FiledParts> filed_;
  // Largest result count of a filed part, used to size the next part's table: parts of one lot
  // have nearly the same tests, and a table that must grow past its reservation doubles.
  size_t resultsHint_ = 0;
  // Tests in creation order (index = sequence - 1), and whether each is the first test filed
  // under its number. Records usually arrive in the same test order for every part, so the
  // test after the last one found is tried before the number index is searched.
  std::vector<Test*> testsInOrder_;
  std::vector<bool> firstOfNumber_;
  size_t nextTestGuess_ = 0;
  // The open part last handed out by getOrCreatePart (records of one device come in a row).
  HeadSite lastOpenKey_{0, 0};
  Part* lastOpenPart_ = nullptr;
  // The open parts again, one slot per site number 0..255 with its head, so that records of
  // sites tested in parallel (which alternate record by record) find their part without a map
  // search. A slot is a cache of openParts: empty slots and other heads fall back to the map.
  struct OpenSlot {
    int16_t head = 0;
    Part* part = nullptr;
  };
  std::vector<OpenSlot> openSlots_;
  void forgetOpenSlotOf(const Part* part);
  friend struct internal::ReplayLane;
  friend class internal::PieceRunner;
  // The open parts and the test guess the record handlers work on: the store's own, or those
  // of the piece of a second read the calling thread runs.
  struct OpenState {
    std::map<HeadSite, Part*>& parts;
    Part*& cursor;
    HeadSite& lastKey;
    Part*& lastPart;
    std::vector<OpenSlot>& slots;
    size_t& testGuess;
  };
  OpenState openState() { return lanesRunning_ ? laneOpenState() : ownOpenState(); }
  OpenState ownOpenState() {
    return OpenState{openParts,     openPartCursor, lastOpenKey_,
                     lastOpenPart_, openSlots_,     nextTestGuess_};
  }
  OpenState laneOpenState();
  // The cursors of the replaying read on the calling thread.
  internal::ReplayCursors& replayCursors();

  // Moves the filed parts that are closed, from the oldest on, to the temporary file.
  void spillFiledParts();
  // Marks the filed part `index` superseded under a unique rule.
  void dropFiledPart(uint64_t index);

  uint64_t maxMemory_ = 0;
  uint64_t filedBytes_ = 0;  // estimated bytes of the filed parts in memory

  // Two-pass conversion (null: one pass).
  std::unique_ptr<internal::TwoPass> twoPass_;
  bool replaying_ = false;
  bool planning_ = false;  // the first read of a two-pass conversion runs
  // Ends planning: the fates of the filed parts are fixed and the skeletons released.
  void endPlanning();
  // Runs the second read, handing printed parts to `visit`.
  void replay(const std::function<void(Part*)>& visit);
  // Set while pieces of a second read run on other threads (they then look for their lane).
  bool lanesRunning_ = false;
  std::function<bool()> keepReplaying_;
  // A place where the second read may begin, when the first read reaches one (a part record
  // just closed the last open part).
  void noteSplitPoint();
  // Whether the second read runs in pieces, and runs them from the split points: on the calling
  // thread, and with `workers` threads more beside it.
  bool replaysInPieces(int threads) const;
  void replayPieces(int workers);
  // Reads the records from `from` to `to` (null: the end of the last input) through `via`;
  // false when they did not frame into whole records.
  bool readPiece(StdfReader& via, const internal::SplitPoint& from, const internal::SplitPoint* to);
  // Runs one piece on the calling thread with the store's own state, handing parts to the walk.
  void replayPieceHere(const internal::SplitPoint& from, const internal::SplitPoint* to);
  // Sets the store's own cursors as at `point`.
  void moveCursors(const internal::SplitPoint& point);
  // Whether a piece's `cursors` (with no part open when `noneOpen`) ended where planning was at
  // `to` (null: where planning ended).
  bool pieceEnded(const internal::ReplayCursors& cursors, bool noneOpen,
                  const internal::SplitPoint* to) const;
  // Back to the model as planning left it (cursors at the start, first names).
  void rewindModel();
  // The insertion and wafer a replaying read takes next.
  void takeNextInsertion();
  // The wafer a replaying read takes: the next one made (`next`), or else the current one (the
  // first when none is taken yet).
  Wafer* takeWafer(bool next);
  // Files a part met again by the replaying read: its fate and wafer as planning decided.
  void fileReplayedPart(Part* part, SubLotInsertion* insertion);
  // Parts printed by a two-pass conversion.
  uint64_t twoPassPrintable() const;
  // Threads of the replaying read: 2 (pieces read beside the row writer, or without split points
  // one thread decoding and one writing rows) when another core is free and the input is not
  // small, else 1. VANTU_TWO_PASS_THREADS=1 or 2 in the environment decides.
  int twoPassThreads() const;
  struct SpillState;
  std::unique_ptr<SpillState> spill_;  // made on the first move
};

}  // namespace vantu

#endif  // VANTU_STORE_STDF_DATA_STORE_H_
