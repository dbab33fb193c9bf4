// Sub-lot insertions with their sites and pin maps; site groups, sites and bins.
#include "store/lot_context.h"

#include <cstdio>
#include <ctime>

#include "platform/platform.h"
#include "records/lot_records.h"
#include "store/insertion_text.h"
#include "store/part.h"

namespace vantu {

SiteGroup::~SiteGroup() = default;
TestSite::~TestSite() = default;
Bin::~Bin() = default;

// Sites hold their groups without owning them. The groups are deleted last, and each object in the
// two lists is deleted once.
SubLotInsertion::~SubLotInsertion() {
  delete programRevision;
  for (auto& entry : pinMap) delete entry.second;
  for (TestSite* site : sites) delete site;
  for (SiteGroup* group : siteGroups) delete group;
}

// A site made here adds a group, so the count of groups changes later matches. With no groups, (1,
// 3) makes a site on head 1. After that, with one group, (2, 3) returns that same site.
TestSite* SubLotInsertion::findOrCreateSite(unsigned char head, unsigned char site) {
  const bool numberDecides = siteGroups.size() == 1;
  for (TestSite* candidate : sites) {
    if (candidate->siteNumber != site) continue;
    if (numberDecides || candidate->headNumber() == head) return candidate;
  }
  auto* group = new SiteGroup(head);
  siteGroups.push_back(group);
  auto* made = new TestSite(site, group);
  sites.push_back(made);
  return made;
}

std::string SubLotInsertion::getPinName(int pmrIndex) const {
  // The range check comes before the cast, so 65537 cannot wrap to index 1.
  if (pmrIndex < 0 || pmrIndex > 0xFFFF) return std::string();
  auto found = pinMap.find(static_cast<uint16_t>(pmrIndex));
  return found != pinMap.end() ? found->second->getChan_nam() : std::string();
}

void SubLotInsertion::countPartId(Part* part) {
  if (part == nullptr) return;
  // A new identifier starts at zero in the map, so the first part with an identifier gets 1 and
  // the second gets 2.
  uint32_t count = ++partIdCounts[part->idRef()];
  part->setInsertionNumber(static_cast<int>(count));
}

void SubLotInsertion::addPinMapEntry(PMR* pmr) {
  if (pmr == nullptr) return;
  auto* copy = new PMR();
  copy->setPmr_indx(pmr->getPmr_indx());
  copy->setChan_typ(pmr->getChan_typ());
  copy->setChan_nam(pmr->getChan_nam());
  copy->setPhy_nam(pmr->getPhy_nam());
  copy->setLog_nam(pmr->getLog_nam());
  copy->setHead_num(pmr->getHead_num());
  copy->setSite_num(pmr->getSite_num());
  // A new key starts as a null pointer, so the delete only frees a copy being replaced.
  PMR*& slot = pinMap[copy->getPmr_indx()];
  delete slot;
  slot = copy;
}

void formatStartTime(const SubLotInsertion& insertion, std::string& date, std::string& time) {
  // Both fields are cleared first, so a failed conversion leaves them empty.
  date.clear();
  time.clear();
  std::time_t start = static_cast<std::time_t>(insertion.startTime);
  std::tm local{};
  if (!platform::localTime(start, local)) return;
  char text[64];
  // tm_mon counts from 0 and tm_year from 1900, hence the added 1 and 1900.
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  date = text;
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  time = text;
}

std::string_view dataFileField(std::string_view name, bool includePath) {
  if (includePath) return name;
  // Either separator counts, so "a/b\c.stdf" gives "c.stdf". A name that ends in a separator gives
  // empty text.
  size_t cut = name.find_last_of("\\/");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

}  // namespace vantu
