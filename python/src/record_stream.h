// Records of an STDF input as the library's compact batches, read by a thread of their own, and
// their field values as Python objects.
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
#include <vector>

#include "api/host_conversion.h"
#include "api/record_batch.h"
#include "input/read_outcome.h"

namespace vantu::python {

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
