// Encoding of filed parts to an unnamed temporary file and decoding them back.
#include "store/part_spill.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "platform/platform.h"
#include "store/part.h"

namespace vantu::internal {

namespace {

// A state bit of the encoded table entry: the value is stored as a float, which holds it
// exactly (parametric results are floats widened to double).
constexpr uint8_t kValueIsFloat = 0x80;

// Appends encoded fields to the caller's string; the writer keeps no buffer of its own.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  // Base-128 varint, low 7 bits first, with the high bit marking that more bytes follow. Example:
  // 300 is written as 0xAC 0x02.
  void u(uint64_t v) {
    // A 64-bit value needs at most ten 7-bit groups.
    char bytes[10];
    size_t n = 0;
    while (v >= 0x80) {
      bytes[n++] = static_cast<char>((v & 0x7f) | 0x80);
      v >>= 7;
    }
    bytes[n++] = static_cast<char>(v);
    out_.append(bytes, n);
  }
  // Zigzag mapping keeps small negative numbers short: 0→0, -1→1, 1→2, -2→3.
  void s(int64_t v) { u((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }
  void i32(int32_t v) { s(v); }
  void raw(const void* data, size_t size) { out_.append(static_cast<const char*>(data), size); }
  // The address is stored as 8 raw bytes in native byte order. Decoded pointers are only
  // meaningful while the same objects still live in this process.
  void ptr(const void* p) {
    const uint64_t v = reinterpret_cast<uintptr_t>(p);
    raw(&v, sizeof v);
  }
  void str(const std::string& text) {
    u(text.size());
    out_.append(text);
  }
  // A count followed by the raw float bytes in native order.
  void floats(const std::vector<float>& values) {
    u(values.size());
    raw(values.data(), values.size() * sizeof(float));
  }

 private:
  std::string& out_;
};

// Bounds-checked reading of one encoded part; any overrun clears ok.
class Reader {
 public:
  Reader(const char* data, size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return p_ == end_; }
  // Reads at most ten bytes. Running out of data, or a value with too many continuation bytes,
  // marks the reader bad and returns 0.
  uint64_t u() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (p_ == end_) return bad();
      const auto byte = static_cast<uint8_t>(*p_++);
      v |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return v;
    }
    return bad();
  }
  int64_t s() {
    const uint64_t v = u();
    // ~(v & 1) + 1 is -(v & 1): all ones for odd v, zero for even. Example: 3 gives 1 ^ ~0 = -2.
    return static_cast<int64_t>((v >> 1) ^ (~(v & 1) + 1));
  }
  int32_t i32() { return static_cast<int32_t>(s()); }
  void raw(void* data, size_t size) {
    // On an overrun nothing is copied and the destination keeps its prior value.
    if (static_cast<size_t>(end_ - p_) < size) {
      bad();
      return;
    }
    std::memcpy(data, p_, size);
    p_ += size;
  }
  template <typename T>
  T* ptr() {
    uint64_t v = 0;
    raw(&v, sizeof v);
    return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
  }
  void str(std::string& text) {
    const uint64_t size = u();
    // The comparison stays in 64 bits so a huge encoded size cannot be truncated before the check.
    if (static_cast<uint64_t>(end_ - p_) < size) {
      bad();
      return;
    }
    text.assign(p_, static_cast<size_t>(size));
    p_ += size;
  }
  void floats(std::vector<float>& values) {
    const uint64_t count = u();
    // Dividing the remaining bytes avoids the overflow that multiplying count by sizeof(float)
    // could cause.
    if (static_cast<uint64_t>(end_ - p_) / sizeof(float) < count) {
      bad();
      return;
    }
    values.resize(static_cast<size_t>(count));
    raw(values.data(), values.size() * sizeof(float));
  }

 private:
  // Jumping to the end makes every later read fail at once, so a decode after one overrun yields
  // zeros instead of reading misaligned data.
  uint64_t bad() {
    ok_ = false;
    p_ = end_;
    return 0;
  }
  const char* p_;
  const char* end_;
  bool ok_ = true;
};

}  // namespace

// Encoding and decoding of the part's private members, kept next to each other so that a member
// added to Part shows here as a pair.
struct PartCodec {
  // The counts are written as stored and read back as is, without being recomputed from the
  // entries.
  static void putTable(Writer& w, const ResultTable& table) {
    w.u(table.entries_.size());
    w.u(table.valueCount_);
    w.u(table.passFailCount_);
    uintptr_t previous = 0;
    for (const ResultTable::Entry& entry : table.entries_) {
      const auto test = reinterpret_cast<uintptr_t>(entry.test);
      // Tests are stored as signed deltas from the previous address, because table order is by
      // creation sequence first and addresses may go down. Example: 0x1000, 0x1040, 0x1020 are
      // written as +0x1000, +0x40, -0x20.
      w.s(static_cast<int64_t>(test - previous));
      previous = test;
      uint8_t state = entry.state;
      if (!entry.hasValue()) {
        w.raw(&state, 1);
        continue;
      }
      // The value is written as a float only when widening it back reproduces the exact double
      // bits; memcmp also tells -0.0 from 0.0. Example: 0.5 takes 4 bytes, while the double 0.1
      // takes 8.
      const float narrow = static_cast<float>(entry.value);
      const double widened = narrow;
      if (std::memcmp(&widened, &entry.value, sizeof widened) == 0) {
        state |= kValueIsFloat;
        w.raw(&state, 1);
        w.raw(&narrow, sizeof narrow);
      } else {
        w.raw(&state, 1);
        w.raw(&entry.value, sizeof entry.value);
      }
    }
  }

  // The reserve is capped at 1<<20 entries so that a corrupt count cannot request a huge
  // allocation up front; the loop itself stops as soon as the reader goes bad.
  static void getTable(Reader& r, ResultTable& table) {
    const uint64_t count = r.u();
    table.valueCount_ = static_cast<uint32_t>(r.u());
    table.passFailCount_ = static_cast<uint32_t>(r.u());
    table.entries_.clear();
    table.entries_.reserve(static_cast<size_t>(std::min<uint64_t>(count, 1u << 20)));
    uintptr_t test = 0;
    for (uint64_t i = 0; i < count && r.ok(); ++i) {
      test += static_cast<uintptr_t>(r.s());
      uint8_t state = 0;
      r.raw(&state, 1);
      double value = 0.0;
      // kValueIsFloat is only written together with a value, and it is stripped before the entry
      // is stored.
      if (state & kValueIsFloat) {
        float narrow = 0.0f;
        r.raw(&narrow, sizeof narrow);
        value = narrow;
      } else if (state & ResultTable::kHasValue) {
        r.raw(&value, sizeof value);
      }
      table.entries_.push_back(ResultTable::Entry{reinterpret_cast<Test*>(test), value,
                                                  static_cast<uint8_t>(state & ~kValueIsFloat)});
    }
  }

  static void putMultis(Writer& w, const std::map<Test*, std::vector<float>>& multis) {
    w.u(multis.size());
    for (const auto& [test, values] : multis) {
      w.ptr(test);
      w.floats(values);
    }
  }

  // multis[test] creates the vector, so the same address appearing twice overwrites the earlier
  // values.
  static void getMultis(Reader& r, std::map<Test*, std::vector<float>>& multis) {
    const uint64_t count = r.u();
    for (uint64_t i = 0; i < count && r.ok(); ++i) {
      Test* test = r.ptr<Test>();
      r.floats(multis[test]);
    }
  }

  static void put(Writer& w, const Part& part) {
    w.i32(part.xLocation);
    w.i32(part.yLocation);
    // Bits: 1 valid XY, 2 failed, 4 ignored, 8 extra-values map present. Bit 8 tells get whether
    // the map section follows.
    const uint8_t flags =
        static_cast<uint8_t>((part.xyIsValid ? 1 : 0) | (part.partFailed ? 2 : 0) |
                             (part.ignorePartData ? 4 : 0) | (part.extraValues ? 8 : 0));
    w.raw(&flags, 1);
    w.ptr(part.hardwareBin);
    w.ptr(part.softwareBin);
    w.ptr(part.site);
    w.ptr(part.lotInsertion);
    w.ptr(part.wafer);
    w.ptr(part.firstFailedTest);
    w.u(part.maxPartMultis);
    w.u(part.testTime);
    w.i32(part.alarmCount);
    w.i32(part.insertionNumber);
    w.i32(part.testFlagFails);
    w.i32(part.parmFlagFails);
    w.str(part.id);
    w.str(part.waferSortSite);
    w.str(part.waferLot);
    w.str(part.text);
    w.u(part.lastDtrs.size());
    for (const std::string& text : part.lastDtrs) w.str(text);
    if (part.extraValues) {
      w.u(part.extraValues->size());
      for (const auto& [name, value] : *part.extraValues) {
        w.str(name);
        w.str(value);
      }
    }
    putTable(w, part.results);
    putMultis(w, part.testMultiResults);
    // Functional results are not encoded; canHold keeps parts that hold any out of the spill.
    w.u(part.conditions_.size());
    for (const auto& data : part.conditions_) {
      w.str(data->key);
      putTable(w, data->results);
      // A presence marker keeps a null multi-result map distinct from an empty one, and
      // getConditionMultiResults tells the two apart.
      w.u(data->multiResults ? 1 : 0);
      if (data->multiResults) putMultis(w, *data->multiResults);
      w.i32(data->alarmCount);
      w.u(data->hasAlarmCount ? 1 : 0);
    }
  }

  // Reads the fields in exactly the order put writes them. The DTR list, the multi maps and
  // conditions_ are appended to, not replaced, so the target part should start out empty.
  static void get(Reader& r, Part& part) {
    part.xLocation = r.i32();
    part.yLocation = r.i32();
    uint8_t flags = 0;
    r.raw(&flags, 1);
    part.xyIsValid = (flags & 1) != 0;
    part.partFailed = (flags & 2) != 0;
    part.ignorePartData = (flags & 4) != 0;
    part.hardwareBin = r.ptr<const Bin>();
    part.softwareBin = r.ptr<const Bin>();
    part.site = r.ptr<const TestSite>();
    part.lotInsertion = r.ptr<SubLotInsertion>();
    part.wafer = r.ptr<const Wafer>();
    part.firstFailedTest = r.ptr<Test>();
    part.maxPartMultis = static_cast<uint32_t>(r.u());
    part.testTime = static_cast<uint32_t>(r.u());
    part.alarmCount = r.i32();
    part.insertionNumber = r.i32();
    part.testFlagFails = r.i32();
    part.parmFlagFails = r.i32();
    r.str(part.id);
    r.str(part.waferSortSite);
    r.str(part.waferLot);
    r.str(part.text);
    const uint64_t dtrs = r.u();
    for (uint64_t i = 0; i < dtrs && r.ok(); ++i) r.str(part.lastDtrs.emplace_back());
    if (flags & 8) {
      part.extraValues = std::make_unique<std::map<std::string, std::string>>();
      const uint64_t count = r.u();
      for (uint64_t i = 0; i < count && r.ok(); ++i) {
        std::string name;
        r.str(name);
        r.str((*part.extraValues)[name]);
      }
    }
    getTable(r, part.results);
    getMultis(r, part.testMultiResults);
    const uint64_t conditions = r.u();
    for (uint64_t i = 0; i < conditions && r.ok(); ++i) {
      auto data = std::make_unique<Part::ConditionData>();
      r.str(data->key);
      getTable(r, data->results);
      if (r.u() != 0) {
        data->multiResults = std::make_unique<std::map<Test*, std::vector<float>>>();
        getMultis(r, *data->multiResults);
      }
      data->alarmCount = r.i32();
      data->hasAlarmCount = r.u() != 0;
      part.conditions_.push_back(std::move(data));
    }
  }

  // FTRs are owned objects behind pointers that the codec does not encode. A condition with an
  // allocated but empty map still fits.
  static bool canHold(const Part& part) {
    if (!part.functionalResults.empty()) return false;
    for (const auto& data : part.conditions_) {
      if (data->functionalResults && !data->functionalResults->empty()) return false;
    }
    return true;
  }
};

PartSpill::~PartSpill() {
  if (fd_ >= 0) platform::closeFile(fd_);
}

// Opening is idempotent. A negative descriptor means failure, and the file has no name.
bool PartSpill::open() {
  if (fd_ >= 0) return true;
  fd_ = platform::openUnnamedTempFile(error_);
  return fd_ >= 0;
}

bool PartSpill::canHold(const Part& part) {
  return PartCodec::canHold(part);
}

// Only appends to pending_; nothing reaches the file until commit. body_ is reused as scratch so
// its length can be written first.
void PartSpill::add(const Part& part) {
  // Each part is its length followed by its fields, so a reader can take it whole.
  body_.clear();
  Writer fields(body_);
  PartCodec::put(fields, part);
  Writer(pending_).u(body_.size());
  pending_ += body_;
  ++pendingCount_;
}

// Writes pending_ at fileBytes_, looping over partial writes and retrying on EINTR.
bool PartSpill::commit() {
  const char* data = pending_.data();
  size_t left = pending_.size();
  uint64_t offset = fileBytes_;
  while (left > 0) {
    const long long written = platform::writeAt(fd_, data, left, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write returning 0 makes no progress and is reported as ENOSPC.
      const int code = written < 0 ? errno : ENOSPC;
      // What this commit wrote is cut off again, so the file holds whole parts only.
      if (!platform::truncateFile(fd_, fileBytes_)) {
        // The length stays as it was; the next commit overwrites from fileBytes_ all the same.
      }
      // The pending parts are dropped on failure, while count_ and fileBytes_ stay the same, so
      // readers see only the earlier commits.
      pending_.clear();
      pendingCount_ = 0;
      return fail(std::string("cannot write the temporary file of parts: ") + std::strerror(code));
    }
    data += written;
    left -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  fileBytes_ = offset;
  count_ += pendingCount_;
  pending_.clear();
  pendingCount_ = 0;
  return true;
}

// Reading restarts at file offset 0; any buffered bytes are discarded by emptying the window.
void PartSpill::rewind() {
  begin_ = end_ = 0;
  readOffset_ = 0;
  readIndex_ = 0;
}

// Ensures at least `need` unread bytes lie in buffer_ between begin_ and end_. It returns false
// without an error when the file ends first, and records an error only when a read fails.
bool PartSpill::fill(size_t need) {
  if (end_ - begin_ >= need) return true;
  // Move what is left to the front and read on behind it.
  if (begin_ > 0) std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
  end_ -= begin_;
  begin_ = 0;
  // A block, or less when the file holds less: a small spill reads into a small buffer. The
  // buffer is not zeroed, as every byte used is read into it first.
  const uint64_t unread = fileBytes_ - readOffset_;
  if (need - end_ > unread) return false;  // the file ends first
  // Example: with need 10, 4 bytes buffered and 50 unread, the request is 54 bytes when
  // kBlockBytes exceeds 54, so a small spill gets a small buffer.
  const size_t wanted = std::max(
      need, static_cast<size_t>(std::min<uint64_t>(PartSpill::kBlockBytes, end_ + unread)));
  if (capacity_ < wanted) {
    std::unique_ptr<char[]> larger(new char[wanted]);
    if (end_ > 0) std::memcpy(larger.get(), buffer_.get(), end_);
    buffer_ = std::move(larger);
    capacity_ = wanted;
  }
  while (end_ < need) {
    const uint64_t available = fileBytes_ - readOffset_;  // not 0: the file holds `need`
    const size_t want = static_cast<size_t>(std::min<uint64_t>(capacity_ - end_, available));
    const long long got = platform::readAt(fd_, buffer_.get() + end_, want, readOffset_);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      fail(std::string("cannot read the temporary file of parts: ") +
           (got < 0 ? std::strerror(errno) : "it is shorter than written"));
      return false;
    }
    end_ += static_cast<size_t>(got);
    readOffset_ += static_cast<uint64_t>(got);
  }
  return true;
}

bool PartSpill::next(Part& part) {
  if (readIndex_ >= count_) return false;
  // The length prefix takes at most 10 bytes; the file may end sooner after a short part.
  fill(std::min<uint64_t>(10, fileBytes_ - readOffset_ + (end_ - begin_)));
  Reader prefix(buffer_.get() + begin_, end_ - begin_);
  const uint64_t size = prefix.u();
  // The varint's length is recomputed from its decoded value, for example 300 takes 2 bytes.
  const size_t prefixBytes = [&] {
    size_t n = 1;
    for (uint64_t v = size; v >= 0x80; v >>= 7) ++n;
    return n;
  }();
  if (!prefix.ok() || !fill(prefixBytes + static_cast<size_t>(size))) {
    if (error_.empty()) fail("cannot read the temporary file of parts: a part is incomplete");
    return false;
  }
  Reader fields(buffer_.get() + begin_ + prefixBytes, static_cast<size_t>(size));
  PartCodec::get(fields, part);
  // The window moves past the part before the decode check, so a part that does not decode is
  // still consumed, though readIndex_ does not advance.
  begin_ += prefixBytes + static_cast<size_t>(size);
  if (!fields.ok() || !fields.atEnd()) {
    return fail("cannot read the temporary file of parts: a part does not decode");
  }
  ++readIndex_;
  return true;
}

// Keeps the descriptor open and error_ as it is, and frees the read buffer.
void PartSpill::clear() {
  pending_.clear();
  pendingCount_ = 0;
  count_ = 0;
  fileBytes_ = 0;
  rewind();
  if (fd_ >= 0 && !platform::truncateFile(fd_, 0)) {
    // An untruncated file is only longer than needed: reads stop at fileBytes_.
  }
  buffer_.reset();
  capacity_ = 0;
}

// Only the first error is kept, and false is returned so callers can write `return fail(...)`.
bool PartSpill::fail(const std::string& what) {
  if (error_.empty()) error_ = what;
  return false;
}

}  // namespace vantu::internal
