// Context of a datalog row: sub-lot insertions, site groups and sites, bins and wafers.
#ifndef VANTU_STORE_LOT_CONTEXT_H_
#define VANTU_STORE_LOT_CONTEXT_H_

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "vantu/platform/export.h"
#include "vantu/store/test.h"

// A wafer made by WIR, WRR or WCR; owned by the data store.
class VANTU_EXPORT Wafer {
 public:
  std::string id;
  std::string flat;  // WCR WF_FLAT
  float dieHeight = 0.0f;
  float dieWidth = 0.0f;
};

namespace vantu {

class PMR;
class Part;

// Equipment of one SDR (or an empty group made on demand for a head).
class VANTU_EXPORT SiteGroup {
 public:
  SiteGroup() = default;
  explicit SiteGroup(uint8_t head) : headNumber(head) {}
  virtual ~SiteGroup();

  uint8_t headNumber = 0;   // SDR HEAD_NUM
  std::string handlerId;    // HAND_ID
  std::string loadBoardId;  // LOAD_ID
  std::string contactorId;  // CONT_ID
  std::string cardType;     // CARD_TYP
  std::string cardId;       // CARD_ID
  std::string handlerType;  // HAND_TYP
  std::string dibId;        // DIB_ID
};

// One test site; its head is its group's head number (255 without group).
class VANTU_EXPORT TestSite {
 public:
  TestSite() = default;
  TestSite(uint8_t number, SiteGroup* siteGroup) : siteNumber(number), group(siteGroup) {}
  virtual ~TestSite();

  uint8_t headNumber() const { return group ? group->headNumber : 255; }

  uint8_t siteNumber = 0;
  SiteGroup* group = nullptr;  // not owned; owned by the insertion that lists it
};

// A hardware (kind 0) or software (kind 1) bin. The datalog printer owns bins, one per number
// and kind; parts only point to them.
class VANTU_EXPORT Bin {
 public:
  Bin() = default;
  Bin(int32_t binKind, uint16_t binNumber) : kind(binKind), number(binNumber) {}
  virtual ~Bin();

  int32_t kind = 0;
  uint16_t number = 0;
  std::string name;
  bool passing = false;
};

// One test insertion of a sub-lot: made from one MIR, or by default before any MIR.
//
// Ownership: the store owns every insertion it made (StdfDataStore::insertions) and deletes them
// in its destructor. An insertion owns its programRevision, its PMR copies, and the SiteGroup and
// TestSite objects of its two lists; it does not own wafer, lot or program (the store's).
class VANTU_EXPORT SubLotInsertion {
 public:
  SubLotInsertion() = default;
  ~SubLotInsertion();
  SubLotInsertion(const SubLotInsertion&) = delete;
  SubLotInsertion& operator=(const SubLotInsertion&) = delete;

  // The site of a part record on (head, site); made (with an empty group of that head) when no
  // listed site matches. With exactly one site group, the site number alone decides.
  TestSite* findOrCreateSite(unsigned char head, unsigned char site);
  // CHAN_NAM of the PMR with that index, or empty text.
  std::string getPinName(int pmrIndex) const;
  // Counts one more filed part with the part's identifier and stores the count in the part.
  void countPartId(Part* part);
  // Enters a copy of `pmr` under its PMR_INDX, replacing an earlier copy with that index.
  void addPinMapEntry(PMR* pmr);

  std::string subLotId = "NULL";               // SBLOT_ID
  Wafer* wafer = nullptr;                      // latest wafer made while current; the store's
  const std::string* lot = nullptr;            // LOT_ID text, shared through the store's `lots`
  int64_t finishTime = 0;                      // MRR FINISH_T
  int64_t startTime = 0;                       // MIR START_T
  Program* program = nullptr;                  // the store's
  ProgramRevision* programRevision = nullptr;  // owned
  std::string dataFileName;
  std::string nodeName;
  std::string testerType;
  std::string partType;
  std::string designRevision;
  std::string operatorName;
  std::string execType;
  std::string execVersion;
  std::string testCode;
  std::string testTemperature;
  std::string packageType;
  std::string facilityId;
  std::string floorId;
  std::string processId;
  std::string flowId;
  std::string stationNumber;
  std::string modeCode;
  std::string secondTestTemperature;
  std::string specName;
  std::string specVersion;
  uint32_t partCount = 0;    // PCR PART_CNT of the all-heads PCR
  uint32_t retestCount = 0;  // PCR RTST_CNT of the all-heads PCR
  bool hasCoordinates = false;
  std::vector<SiteGroup*> siteGroups;  // owned, creation order
  std::vector<TestSite*> sites;        // owned, creation order
  std::map<uint16_t, PMR*> pinMap;     // owned copies
  std::map<std::string, uint32_t> partIdCounts;
};

}  // namespace vantu

#endif  // VANTU_STORE_LOT_CONTEXT_H_
