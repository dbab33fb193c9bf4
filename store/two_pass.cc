// The two-pass conversion of the data store: planning without results, then a second read over
// the final model that hands each part to the row writer as soon as it is filed.
#include "store/two_pass.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "input/stdf_reader.h"
#include "store/filed_parts.h"
#include "store/stdf_data_store.h"

namespace vantu {

void StdfDataStore::planTwoPassConversion(std::function<void()> readAgain) {
  twoPass_ = std::make_unique<internal::TwoPass>();
  twoPass_->readAgain = std::move(readAgain);
  // No part keeps its results: there is nothing to move to a temporary file.
  maxMemory_ = 0;
}

bool StdfDataStore::isReplaying() const {
  return replaying_;
}

bool StdfDataStore::twoPassDiverged() const {
  return twoPass_ != nullptr && twoPass_->diverged;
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
    const uint64_t lookup = pass.replaySiteLookups++;
    if (!pass.siteAnswers.empty()) {
      auto answer = pass.siteAnswers.find(lookup);
      if (answer != pass.siteAnswers.end()) return answer->second;
    }
    const size_t before = insertion->sites.size();
    TestSite* found = insertion->findOrCreateSite(head, site);
    if (insertion->sites.size() != before) pass.diverged = true;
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
    if (pass.filedPart != part) return;
    pass.filedPart = nullptr;
    std::unique_ptr<Part> owned(part);
    if (pass.filedPrintable && pass.visit != nullptr) (*pass.visit)(part);
    return;
  }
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
  const uint64_t index = pass.replayFiled++;
  if (insertion != nullptr) insertion->countPartId(part);
  if (part->getWafer() == nullptr) {
    auto fixup = std::upper_bound(
        pass.waferFixups.begin(), pass.waferFixups.end(), index,
        [](uint64_t at, const std::pair<uint64_t, const Wafer*>& f) { return at < f.first; });
    if (fixup != pass.waferFixups.end()) part->setWafer(fixup->second);
  }
  const bool kept = pass.kept.empty() || (index < pass.kept.size() && pass.kept[index]);
  pass.filedPart = part;
  pass.filedPrintable = kept && !part->isIgnorePartData();
}

void StdfDataStore::endPlanning() {
  internal::TwoPass& pass = *twoPass_;
  pass.printable = twoPassPrintable();
  if (useUniquePartXY || useUniquePartSerial) {
    pass.kept.assign(static_cast<size_t>(pass.filed), false);
    for (const Part* part : parts) {
      const uint64_t index = filed_->indexOf(part);
      if (index < pass.filed) pass.kept[static_cast<size_t>(index)] = true;
    }
  }
  pass.phase = internal::TwoPass::Phase::kIdle;
  // The skeletons of planning (no results) are not printed: only their fates were needed.
  std::unordered_set<Part*> held;
  for (auto& entry : openParts) held.insert(entry.second);
  held.insert(parts.begin(), parts.end());
  held.insert(replacedParts.begin(), replacedParts.end());
  held.erase(nullptr);
  for (Part* part : held) delete part;
  openParts.clear();
  openSlots_.clear();
  parts.clear();
  replacedParts.clear();
  lastOpenPart_ = nullptr;
  openPartCursor = nullptr;
  filed_->clear();
  pass.openSampledOut.clear();
  for (const auto& entry : pass.namesBefore) pass.namesAfter[entry.first] = entry.first->name;
}

void StdfDataStore::rewindModel() {
  internal::TwoPass& pass = *twoPass_;
  currentInsertion = nullptr;
  pass.insertionsTaken = 0;
  pass.wafersTaken = 0;
  pass.replayCreated = 0;
  pass.replayFiled = 0;
  pass.replaySiteLookups = 0;
  pass.filedPart = nullptr;
  for (SubLotInsertion* insertion : insertions) insertion->partIdCounts.clear();
  for (const auto& entry : pass.namesBefore) entry.first->name = entry.second;
  lastOpenPart_ = nullptr;
  openPartCursor = nullptr;
  openSlots_.clear();
  nextTestGuess_ = 0;
}

void StdfDataStore::takeNextInsertion() {
  internal::TwoPass& pass = *twoPass_;
  if (pass.insertionsTaken < insertions.size()) {
    currentInsertion = insertions[pass.insertionsTaken++];
  } else {
    pass.diverged = true;  // an insertion planning did not make
  }
}

Wafer* StdfDataStore::takeWafer(bool next) {
  internal::TwoPass& pass = *twoPass_;
  if (next || pass.wafersTaken == 0) {
    if (pass.wafersTaken < wafers.size()) {
      ++pass.wafersTaken;
    } else {
      pass.diverged = true;  // a wafer planning did not make
      return wafers.empty() ? nullptr : wafers.back();
    }
  }
  return wafers[pass.wafersTaken - 1];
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
  pass.readAgain();
  replaying_ = false;
  pass.phase = internal::TwoPass::Phase::kIdle;
  pass.visit = nullptr;
  if (pass.insertionsTaken != insertions.size() || pass.replayFiled != pass.filed) {
    pass.diverged = true;
  }

  // Parts the second read left open were not filed the first time either.
  dropOpenParts();
  lastOpenPart_ = nullptr;
  currentInsertion = finalInsertion;
  for (const auto& entry : pass.namesAfter) entry.first->name = entry.second;
  diagnostics_ = pass.storeSink;
  if (reader != nullptr) reader->setDiagnostics(pass.readerSink);
}

}  // namespace vantu
