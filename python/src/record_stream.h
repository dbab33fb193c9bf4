// Records of an STDF input as compact batches, read by a thread of their own, and their field
// values as Python objects.
#ifndef VANTU_PYTHON_SRC_RECORD_STREAM_H_
#define VANTU_PYTHON_SRC_RECORD_STREAM_H_

#include <pybind11/pybind11.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "input/read_outcome.h"
#include "python/src/conversion.h"

namespace vantu {
class StdfRecord;
}

namespace vantu::python {

// Records of one stretch of the input: their field values, each a tag byte and its payload, one
// record after the other in `data`.
struct Batch {
  std::string data;
  std::vector<uint32_t> offsets;  // start of each record's values in `data`
  std::vector<uint8_t> types;     // index of each record's type in the type table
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
  void putTag(char tag) { batch_.data.push_back(tag); }
  template <typename T>
  void putRaw(T value) {
    batch_.data.append(reinterpret_cast<const char*>(&value), sizeof value);
  }
  template <typename T>
  void putUnsignedArray(const T* values, int count);

  Batch& batch_;
};

// One record type: its name, (REC_TYP, REC_SUB), field names in STDF order and its encoder.
struct RecordTypeInfo {
  const char* name;
  unsigned char code[2];
  std::vector<const char*> fields;
  void (*encode)(vantu::StdfRecord* record, BatchWriter& out);
};

// The 25 record types, and the index of a type name (-1 when unknown).
const std::vector<RecordTypeInfo>& recordTypes();
int recordTypeIndex(const std::string& name);
// The index of field `name` of type `type` (-1 when it has none).
int fieldIndex(int type, const std::string& name);

// Reads one input in a thread of its own, handing batches to the caller through a short queue.
// Each stream has its own reader: streams, tables and conversions run at once.
class RecordStream {
 public:
  // `types`: indexes into recordTypes(); empty means every record. Call without the GIL.
  RecordStream(Input input, std::vector<int> types);
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // The next batch, or null once the read has ended. Call without the GIL.
  std::shared_ptr<Batch> next();
  // Stops the read and waits for the thread. Call without the GIL.
  void close();
  // How the read ended; valid once next() returned null.
  const ReadOutcome& outcome() const { return outcome_; }
  bool opened() const { return opened_; }
  // The library's diagnostic lines of the read so far (taken: each line is returned once).
  std::vector<CollectedDiagnostics::Line> diagnostics() { return diagnostics_.take(); }

 private:
  void run();
  void push(std::shared_ptr<Batch> batch);

  Input input_;
  std::vector<int> types_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Batch>> queue_;
  bool ended_ = false;
  bool cancelled_ = false;
  bool opened_ = true;
  ReadOutcome outcome_;
  CollectedDiagnostics diagnostics_;
};

// A record of a batch (the batch is kept alive by its owner).
struct RecordView {
  const Batch* batch;
  uint32_t index;
};

// The value of field `field` of a record, or of all its fields as a dict.
pybind11::object fieldValue(const RecordView& record, int field);
pybind11::dict fieldDict(const RecordView& record);

}  // namespace vantu::python

#endif  // VANTU_PYTHON_SRC_RECORD_STREAM_H_
