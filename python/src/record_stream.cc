// Record streams: the reading thread of the library's record batches, and the decoding of field
// values into Python objects.
#include "python/src/record_stream.h"

#include <utility>

namespace py = pybind11;

namespace vantu::python {
namespace {

// Batches waiting for the Python side at most.
constexpr size_t kQueuedBatches = 4;

// Record texts are bytes of the file; each byte becomes the character of the same code, so
// nothing is lost and `.encode("latin-1")` gives the bytes back.
py::object text(BatchCursor& cursor) {
  // `n` is the length the cursor gives ahead of the bytes; Latin-1 maps each byte to one code
  // point, so decoding fails only when memory runs out.
  const uint32_t n = cursor.size();
  PyObject* s = PyUnicode_DecodeLatin1(cursor.bytes(n), n, nullptr);
  if (s == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(s);
}

// The next value of `cursor` as a Python object.
py::object value(BatchCursor& cursor) {
  switch (cursor.tag()) {
    case FieldTag::kUnsigned:
      return py::int_(cursor.raw<unsigned long long>());
    case FieldTag::kSigned:
      return py::int_(cursor.raw<long long>());
    case FieldTag::kFloat:
      return py::float_(cursor.raw<double>());
    case FieldTag::kString:
      return text(cursor);
    case FieldTag::kBytes: {
      const uint32_t n = cursor.size();
      return py::bytes(cursor.bytes(n), n);
    }
    // Array items are read at fixed widths: 32-bit unsigned integers here and 32-bit floats below,
    // which are widened to double for Python.
    case FieldTag::kUnsignedArray: {
      const uint32_t count = cursor.size();
      py::list list(count);
      for (uint32_t i = 0; i < count; ++i) list[i] = py::int_(cursor.raw<uint32_t>());
      return list;
    }
    case FieldTag::kFloatArray: {
      const uint32_t count = cursor.size();
      py::list list(count);
      for (uint32_t i = 0; i < count; ++i) list[i] = py::float_(cursor.raw<float>());
      return list;
    }
    case FieldTag::kStringArray: {
      const uint32_t count = cursor.size();
      py::list list(count);
      for (uint32_t i = 0; i < count; ++i) list[i] = text(cursor);
      return list;
    }
    // A list field holds tagged values of its own, each decoded by recursion.
    case FieldTag::kList: {
      const uint32_t count = cursor.size();
      py::list list(count);
      for (uint32_t i = 0; i < count; ++i) list[i] = value(cursor);
      return list;
    }
    case FieldTag::kNone:
      break;
  }
  // kNone, and any tag not listed above, gives None.
  return py::none();
}

}  // namespace

RecordStream::RecordStream(Input input, std::vector<int> types)
    : input_(std::move(input)), types_(std::move(types)) {
  // The thread starts in the body, after every member is constructed, since run() uses them all.
  thread_ = std::thread([this] { run(); });
}

RecordStream::~RecordStream() {
  close();
}

void RecordStream::run() {
  try {
    opened_ = readRecordBatches(
        input_, types_,
        [this](std::shared_ptr<Batch> batch) {
          push(std::move(batch));
          std::lock_guard<std::mutex> lock(mutex_);
          return !cancelled_;
        },
        outcome_, &diagnostics_);
  } catch (...) {
    // An exception ends the read as not opened; ended_ is still set below, so next() returns null
    // instead of waiting forever.
    opened_ = false;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void RecordStream::push(std::shared_ptr<Batch> batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Blocks the reader while four batches wait, so memory stays bounded when Python consumes
  // slowly; close() wakes it through cancelled_.
  changed_.wait(lock, [this] { return cancelled_ || queue_.size() < kQueuedBatches; });
  if (cancelled_) return;
  queue_.push_back(std::move(batch));
  changed_.notify_all();
}

std::shared_ptr<Batch> RecordStream::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Batches queued before the end are still handed out; null comes only once the queue is empty
  // and the reader has ended.
  changed_.wait(lock, [this] { return !queue_.empty() || ended_; });
  if (queue_.empty()) return nullptr;
  std::shared_ptr<Batch> batch = std::move(queue_.front());
  queue_.pop_front();
  // Wakes a reader waiting in push for room.
  changed_.notify_all();
  return batch;
}

void RecordStream::close() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    queue_.clear();
  }
  changed_.notify_all();
  // A second close, such as the destructor's after an explicit one, finds the thread already
  // joined and skips the join.
  if (thread_.joinable()) thread_.join();
}

py::object fieldValue(const RecordView& record, int field) {
  BatchCursor cursor(*record.batch, record.batch->offsets[record.index]);
  // Fields are variable-length, so reaching field k means skipping the k fields before it.
  for (int i = 0; i < field; ++i) cursor.skip();
  return value(cursor);
}

py::dict fieldDict(const RecordView& record) {
  const RecordTypeInfo& type = recordTypes()[record.batch->types[record.index]];
  BatchCursor cursor(*record.batch, record.batch->offsets[record.index]);
  py::dict dict;
  // One pass over the record, with the cursor moving through the fields in the type's order.
  for (const char* name : type.fields) dict[name] = value(cursor);
  return dict;
}

}  // namespace vantu::python
