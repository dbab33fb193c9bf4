// Filed parts moved out of memory: each part in a compact binary form, appended to an unnamed
// temporary file and read back one at a time in filing order.
#ifndef VANTU_STORE_PART_SPILL_H_
#define VANTU_STORE_PART_SPILL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vantu {
class Part;
class ResultTable;

namespace internal {

// The file holds pointers to the store's tests, bins, sites, insertions and wafers as they are,
// so it is only meaningful to the process that wrote it, while those objects live (the store
// keeps them until it is destroyed). The file has no name: it disappears when the spill is
// destroyed or the process ends, however it ends.
//
// Writing is two-step so that no part is lost when the file system refuses bytes: add() encodes
// a part into a pending buffer, commit() writes the buffer. Only after a successful commit may
// the caller release the parts it added; after a failed one it keeps them in memory (they are
// dropped from the file and the count).
class PartSpill {
 public:
  // Callers commit when this many bytes are pending; reads go in blocks of this size.
  static constexpr size_t kBlockBytes = size_t{1} << 20;

  PartSpill() = default;
  ~PartSpill();
  PartSpill(const PartSpill&) = delete;
  PartSpill& operator=(const PartSpill&) = delete;

  // Opens the temporary file when it is not open yet; false with error() set.
  bool open();
  // Whether `part` has nothing the encoding leaves out (functional-result records, which the
  // datalog printer never stores, are not encoded).
  static bool canHold(const Part& part);

  // Encodes `part` after the pending ones.
  void add(const Part& part);
  size_t pendingBytes() const { return pending_.size(); }
  // Writes the pending parts. False, with error() set, when the file does not take them all.
  bool commit();
  // Parts written by successful commits.
  uint64_t count() const { return count_; }
  const std::string& error() const { return error_; }

  // Starts reading at the first part.
  void rewind();
  // Decodes the next part into `part`, a new Part. False at the end, or with error() set when the
  // file cannot be read back.
  bool next(Part& part);

  // Forgets every part and empties the file.
  void clear();

 private:
  bool fill(size_t need);
  bool fail(const std::string& what);

  int fd_ = -1;
  std::string pending_;
  std::string body_;  // the encoding of the part add() is at, reused from part to part
  uint64_t pendingCount_ = 0;
  uint64_t count_ = 0;
  uint64_t fileBytes_ = 0;
  // Reading state: buffer_[begin_, end_) holds the file's bytes from readOffset_ - (end_ - begin_).
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  uint64_t readOffset_ = 0;
  uint64_t readIndex_ = 0;
  std::string error_;
};

}  // namespace internal
}  // namespace vantu

#endif  // VANTU_STORE_PART_SPILL_H_
