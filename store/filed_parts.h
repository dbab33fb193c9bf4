// The registry of filed parts: each part filed since the last print, named by its filing index
// whether it is in memory or in the temporary file, with the unique-XY and unique-serial rules
// and the parts those rules dropped.
#ifndef VANTU_STORE_FILED_PARTS_H_
#define VANTU_STORE_FILED_PARTS_H_

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vantu {
class Part;

namespace internal {

// Filing indexes count from 0 at the first part filed after clear(). A tracked part is in memory
// from its filing until it moves to the temporary file (movedOut) or is released (release); the
// store tracks parts while a unique rule is on, the only time it needs to find them again. The
// registry names parts, it owns none.
class FiledParts {
 public:
  using XY = std::pair<int32_t, int32_t>;
  static constexpr uint64_t kNone = UINT64_MAX;

  // Files `part` and returns its filing index (the one it has when it is tracked already); with
  // `track`, the part can be found by its index while it is in memory.
  uint64_t file(Part* part, bool track);
  // The filing index of a part in memory, or kNone.
  uint64_t indexOf(const Part* part) const;
  // The part `index` while it is in memory, else null.
  Part* inMemory(uint64_t index) const;
  // The part `index` has moved to the temporary file, where it is part number `place`.
  void movedOut(uint64_t index, uint64_t place);
  // The place in the temporary file of part `index`, or kNone when it has not moved there.
  uint64_t placeInFile(uint64_t index) const;
  // The part `index` has been released.
  void release(uint64_t index);

  // The unique-XY rule: part `index` is now the one at `xy` under `waferKey`; returns the index
  // of the part that was there before, or kNone.
  uint64_t claimXy(const std::string& waferKey, XY xy, uint64_t index);
  // Forgets the coordinate entry of `index` at (`waferKey`, `xy`), if it has that entry.
  void releaseXy(const std::string& waferKey, XY xy, uint64_t index);
  // The unique-serial rule: whether a part filed under `id` may still be live.
  bool hasSerial(const std::string& id) const { return serials_.count(id) != 0; }
  // Takes (and forgets) the parts filed under `id`, in filing order.
  std::vector<uint64_t> takeSerial(const std::string& id);
  // Files part `index` under `id`.
  void addSerial(const std::string& id, uint64_t index);

  // A part superseded under a unique rule is dropped: it is not printed. True the first time.
  bool drop(uint64_t index) { return dropped_.insert(index).second; }
  bool dropped(uint64_t index) const { return !dropped_.empty() && dropped_.count(index) != 0; }

  // Forgets every part: the next one filed is index 0.
  void clear();

 private:
  uint64_t next_ = 0;
  std::unordered_map<uint64_t, Part*> memory_;
  std::unordered_map<const Part*, uint64_t> indexes_;
  std::unordered_map<uint64_t, uint64_t> places_;  // moved parts: index -> place in the file
  // (wafer key, coordinates) -> the part there; the empty key is the registry without a wafer.
  std::map<std::string, std::map<XY, uint64_t>> xy_;
  std::unordered_map<std::string, std::vector<uint64_t>> serials_;
  std::unordered_set<uint64_t> dropped_;
};

}  // namespace internal
}  // namespace vantu

#endif  // VANTU_STORE_FILED_PARTS_H_
