// Internal: the records of an STDF input as compact batches of tagged field values, for host
// packages (Python, R) that turn them into their own objects.
#ifndef VANTU_API_RECORD_BATCH_H_
#define VANTU_API_RECORD_BATCH_H_

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/host_conversion.h"
#include "input/read_outcome.h"

namespace vantu {

class StdfRecord;

// Records of one stretch of the input: their field values, each a tag byte and its payload, one
// record after the other in `data`.
struct Batch {
  std::string data;
  std::vector<uint32_t> offsets;  // start of each record's values in `data`
  std::vector<uint8_t> types;     // index of each record's type in recordTypes()
};

// Tags of the values in a batch, and their payloads.
enum class FieldTag : char {
  kUnsigned = 'u',       // uint64
  kSigned = 'i',         // int64
  kFloat = 'f',          // double
  kString = 's',         // uint32 size, bytes
  kBytes = 'b',          // uint32 size, bytes
  kNone = 'n',           // nothing
  kUnsignedArray = 'U',  // uint32 count, uint32 each
  kFloatArray = 'F',     // uint32 count, float each
  kStringArray = 'S',    // uint32 count, (uint32 size, bytes) each
  kList = 'L',           // uint32 count, tagged values
};

// Appends field values to a batch.
class BatchWriter {
 public:
  explicit BatchWriter(Batch& batch) : batch_(batch) {}
  void putUnsigned(unsigned long long value);
  void putSigned(long long value);
  void putFloat(double value);
  void putString(const std::string& value);
  void putBytes(const unsigned char* data, int size);
  void putNone();
  void putArray_u(const unsigned char* values, int count);
  void putArray_u(const unsigned short* values, int count);
  void putArray_f(const float* values, int count);
  void putArray_s(const std::string* values, int count);
  // A list of `count` values follows (GDR fields).
  void beginList(int count);

 private:
  void putTag(FieldTag tag) { batch_.data.push_back(static_cast<char>(tag)); }
  template <typename T>
  void putRaw(T value) {
    batch_.data.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <typename T>
  void putUnsignedArray(const T* values, int count);

  Batch& batch_;
};

// Reads the values of a batch back, one after the other, from a record's start. The batch
// must outlive the cursor.
class BatchCursor {
 public:
  BatchCursor(const Batch& batch, size_t offset)
      : p_(reinterpret_cast<const unsigned char*>(batch.data.data()) + offset) {}
  explicit BatchCursor(const unsigned char* at) : p_(at) {}

  // The next value's tag, without moving.
  FieldTag peek() const { return static_cast<FieldTag>(*p_); }
  // Takes the next value's tag; the payload follows.
  FieldTag tag() { return static_cast<FieldTag>(*p_++); }
  // Skips a whole value (tag and payload).
  void skip();
  // Payload pieces.
  template <typename T>
  T raw() {
    T value;
    std::memcpy(&value, p_, sizeof value);
    p_ += sizeof value;
    return value;
  }
  uint32_t size() { return raw<uint32_t>(); }
  // `n` bytes, skipped over.
  const char* bytes(uint32_t n) {
    const char* at = reinterpret_cast<const char*>(p_);
    p_ += n;
    return at;
  }
  const unsigned char* position() const { return p_; }

 private:
  const unsigned char* p_;
};

// One record type: its name, (REC_TYP, REC_SUB), field names in STDF order and its encoder.
struct RecordTypeInfo {
  const char* name;
  unsigned char code[2];
  std::vector<const char*> fields;
  void (*encode)(StdfRecord* record, BatchWriter& out);
};

// The 25 record types in the standard's table order, and the index of a type name (-1 when
// unknown).
const std::vector<RecordTypeInfo>& recordTypes();
int recordTypeIndex(const std::string& name);
// The index of field `name` of type `type` (-1 when it has none).
int fieldIndex(int type, const std::string& name);

// Receives each full batch on the reading thread; returning false stops the read.
using BatchSink = std::function<bool(std::shared_ptr<Batch>)>;

// Reads `input` and hands the records of `types` (indexes into recordTypes(); empty: every
// record) to `sink` in batches, the last one partly filled. Returns what readFile returns
// (false: the input could not be opened); `outcome` is how the read ended. The library's lines
// go to `diagnostics` (null: the process default). Reads on several threads run at once.
bool readRecordBatches(const Input& input, const std::vector<int>& types, const BatchSink& sink,
                       ReadOutcome& outcome, DiagnosticSink* diagnostics = nullptr);

}  // namespace vantu

#endif  // VANTU_API_RECORD_BATCH_H_
