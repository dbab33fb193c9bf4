// The registry of filed parts.
#include "store/filed_parts.h"

namespace vantu::internal {

// An index is taken for every call, tracked or not, so indexes count every filing. A part that is
// already tracked gets its old index back and takes no new one. For example, file(a, true) gives
// 0, file(b, false) gives 1, and file(a, true) gives 0 again, with next_ still 2.
uint64_t FiledParts::file(Part* part, bool track) {
  if (track) {
    auto [at, inserted] = indexes_.try_emplace(part, next_);
    if (!inserted) return at->second;
    memory_.emplace(next_, part);
  }
  return next_++;
}

uint64_t FiledParts::indexOf(const Part* part) const {
  auto found = indexes_.find(part);
  return found != indexes_.end() ? found->second : kNone;
}

Part* FiledParts::inMemory(uint64_t index) const {
  auto found = memory_.find(index);
  return found != memory_.end() ? found->second : nullptr;
}

// Releasing first means inMemory and indexOf stop finding the part. Only its place in the file
// stays known.
void FiledParts::movedOut(uint64_t index, uint64_t place) {
  release(index);
  places_[index] = place;
}

uint64_t FiledParts::placeInFile(uint64_t index) const {
  auto found = places_.find(index);
  return found != places_.end() ? found->second : kNone;
}

// The pointer kept in memory_ is the key for erasing the reverse entry. An index not in memory
// changes nothing, and any place recorded for it is kept.
void FiledParts::release(uint64_t index) {
  auto found = memory_.find(index);
  if (found == memory_.end()) return;
  indexes_.erase(found->second);
  memory_.erase(found);
}

// For example, claimXy("w", {1, 2}, 3) gives kNone. A later claimXy("w", {1, 2}, 7) gives 3 and
// leaves 7 at that spot.
uint64_t FiledParts::claimXy(const std::string& waferKey, XY xy, uint64_t index) {
  auto [entry, inserted] = xy_[waferKey].try_emplace(xy, index);
  if (inserted) return kNone;
  const uint64_t earlier = entry->second;
  entry->second = index;
  return earlier;
}

// The entry is erased only while it still names `index`, so a part that was already superseded
// cannot remove its successor's entry.
void FiledParts::releaseXy(const std::string& waferKey, XY xy, uint64_t index) {
  auto registry = xy_.find(waferKey);
  if (registry == xy_.end()) return;
  auto entry = registry->second.find(xy);
  if (entry != registry->second.end() && entry->second == index) registry->second.erase(entry);
}

// Erasing the key makes hasSerial false until addSerial files the id again.
std::vector<uint64_t> FiledParts::takeSerial(const std::string& id) {
  std::vector<uint64_t> indexes;
  auto found = serials_.find(id);
  if (found == serials_.end()) return indexes;
  indexes = std::move(found->second);
  serials_.erase(found);
  return indexes;
}

void FiledParts::addSerial(const std::string& id, uint64_t index) {
  serials_[id].push_back(index);
}

// Every map is cleared along with next_, because indexes restart at 0 and old entries would
// otherwise name new parts.
void FiledParts::clear() {
  next_ = 0;
  memory_.clear();
  indexes_.clear();
  places_.clear();
  xy_.clear();
  serials_.clear();
  dropped_.clear();
}

}  // namespace vantu::internal
