// The extension module vantu._vantu: conversions, record streams and datalog tables for the
// Python package. Every entry point releases the GIL while the library works.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <string>
#include <thread>
#include <vector>

#include "api/conversion_options.h"
#include "api/host_conversion.h"
#include "api/load_stdf.h"
#include "api/option_table.h"
#include "api/xlsx_workbook.h"
#include "python/src/datalog_table.h"
#include "python/src/record_object.h"
#include "python/src/record_stream.h"

namespace py = pybind11;

namespace vantu::python {
namespace {

// The options dict of the Python layer (names and kinds already checked there against the
// option table) as the library's value: each entry is set through the table, and combinations
// the library refuses raise ValueError with its reason.
ConversionOptions optionsFrom(const py::dict& given) {
  ConversionOptions options;
  std::string error;
  auto set = [&](const OptionSpec& opt, bool on, const std::string& value) {
    if (!setOption(opt, on, value, options, error)) throw py::value_error(error);
  };
  for (const auto& [key, value] : given) {
    const OptionSpec* opt = findHostOption(key.cast<std::string>());
    if (opt == nullptr || !opt->conversion) {
      throw py::value_error("unknown option " + key.cast<std::string>());
    }
    if (value.is_none()) continue;
    if (opt->kind != OptionKind::kValue) {
      set(*opt, value.cast<bool>(), "");
    } else if (py::isinstance<py::str>(value)) {
      set(*opt, true, value.cast<std::string>());
    } else if (py::isinstance<py::int_>(value)) {
      set(*opt, true, std::to_string(value.cast<uint64_t>()));
    } else {
      // A list: each item of a repeatable option, else the items joined as one list value.
      std::string joined;
      for (const std::string& item : value.cast<std::vector<std::string>>()) {
        if (opt->repeatable) {
          set(*opt, true, item);
        } else {
          joined += (joined.empty() ? "" : ",") + item;
        }
      }
      if (!opt->repeatable) set(*opt, true, joined);
    }
  }
  const std::string refused = options.validate();
  if (!refused.empty()) throw py::value_error(refused);
  return options;
}

// The option table for the Python layer: the entries with a keyword name, in table order.
py::list optionTableList() {
  py::list entries;
  for (const OptionSpec& opt : optionTable()) {
    if (opt.hostName == nullptr) continue;
    py::dict entry;
    entry["name"] = opt.hostName;
    entry["option"] = optionSpelling(opt);
    entry["kind"] = opt.kind == OptionKind::kFlag     ? "flag"
                    : opt.kind == OptionKind::kSwitch ? "switch"
                                                      : "value";
    py::list choices;
    if (opt.choices != nullptr) {
      std::string all = opt.choices;
      for (size_t start = 0, bar;; start = bar + 1) {
        bar = all.find('|', start);
        choices.append(all.substr(start, bar - start));
        if (bar == std::string::npos) break;
      }
    }
    entry["choices"] = py::tuple(choices);
    entry["value_name"] =
        opt.valueName != nullptr ? py::object(py::str(opt.valueName)) : py::none();
    entry["repeatable"] = opt.repeatable;
    entry["conversion"] = opt.conversion;
    std::string help = opt.help;
    for (char& c : help) {
      if (c == '\n') c = ' ';
    }
    entry["help"] = help;
    entries.append(entry);
  }
  return entries;
}

// The inputs of a call: paths (str) or whole files (bytes). `keep` holds the bytes objects,
// whose buffers the inputs point into, for as long as the read lasts.
std::vector<Input> inputsFrom(const py::list& given, std::vector<py::object>& keep) {
  std::vector<Input> inputs;
  for (const py::handle item : given) {
    Input input;
    if (py::isinstance<py::bytes>(item)) {
      char* data = nullptr;
      Py_ssize_t size = 0;
      if (PyBytes_AsStringAndSize(item.ptr(), &data, &size) != 0) throw py::error_already_set();
      input.name = "<bytes>";
      input.data = data;
      input.size = static_cast<size_t>(size);
      keep.push_back(py::reinterpret_borrow<py::object>(item));
    } else {
      input.name = item.cast<std::string>();
    }
    inputs.push_back(std::move(input));
  }
  return inputs;
}

py::dict outcomeDict(const ReadOutcome& outcome) {
  py::dict d;
  d["status"] = static_cast<int>(outcome.status);
  d["damage"] = static_cast<int>(outcome.damage);
  d["damaged_input"] = outcome.damagedInput;
  d["offset"] = outcome.damageOffset;
  d["record"] = outcome.damageRecord;
  d["invalid_records"] = outcome.invalidRecords;
  d["records_read"] = outcome.recordsRead;
  return d;
}

py::dict reportDict(const RunReport& report) {
  py::dict d;
  d["status"] = RunReport::statusName(report.status);
  d["failure"] = RunReport::failureName(report.failure);
  d["message"] = report.message;
  d["input"] = report.input;
  d["parts"] = report.parts;
  d["test_columns"] = report.testColumns;
  d["outcome"] = outcomeDict(report.damage);
  d["diagnostics"] = report.diagnostics;
  return d;
}

// The Python face of a record stream: batches of Record objects.
class RecordReader {
 public:
  RecordReader(const py::object& source, std::vector<int> types) {
    py::list one;
    one.append(source);
    std::vector<Input> inputs = inputsFrom(one, keep_);
    path_ = inputs[0].name;
    py::gil_scoped_release release;
    stream_ = std::make_unique<RecordStream>(std::move(inputs[0]), std::move(types));
  }
  ~RecordReader() {
    if (stream_) {
      py::gil_scoped_release release;
      stream_.reset();
    }
  }

  // The records of the next batch, or None at the end.
  py::object nextBatch() {
    if (!stream_) return py::none();
    std::shared_ptr<Batch> batch;
    {
      py::gil_scoped_release release;
      batch = stream_->next();
    }
    if (!batch) {
      ended_ = true;
      return py::none();
    }
    return recordList(std::move(batch));
  }

  void close() {
    if (!stream_) return;
    py::gil_scoped_release release;
    stream_->close();
  }

  // How the read ended (None while it goes on).
  py::object outcome() const {
    if (!stream_ || !ended_) return py::none();
    py::dict d = outcomeDict(stream_->outcome());
    d["opened"] = stream_->opened();
    const ReadOutcome& outcome = stream_->outcome();
    d["message"] = outcome.status == ReadStatus::CannotOpen ? outcome.cannotReadText(path_)
                                                            : outcome.damageText(path_);
    d["diagnostics"] = stream_->diagnostics();
    return d;
  }

 private:
  std::vector<py::object> keep_;
  std::string path_;
  std::unique_ptr<RecordStream> stream_;
  bool ended_ = false;
};

}  // namespace
}  // namespace vantu::python

PYBIND11_MODULE(_vantu, m) {
  using namespace vantu;
  using namespace vantu::python;
  m.doc() = "The C++ core of the vantu package (use the functions of `vantu` itself).";

  m.def("version", [] { return std::string(VantuVersion()); });

  m.def("option_table", &optionTableList);

  m.def("record_types", [] {
    std::vector<std::string> names;
    for (const RecordTypeInfo& type : recordTypes()) names.emplace_back(type.name);
    return names;
  });
  m.def("record_fields", [](const std::string& type) {
    const int index = recordTypeIndex(type);
    if (index < 0) throw py::value_error("unknown record type " + type);
    std::vector<std::string> names;
    for (const char* name : recordTypes()[static_cast<size_t>(index)].fields) {
      names.emplace_back(name);
    }
    return names;
  });

  // Why an input (a path or bytes) would be refused as not STDF V4 or unreadable; "" otherwise.
  m.def("input_refusal", [](const py::object& source) {
    py::list one;
    one.append(source);
    std::vector<py::object> keep;
    const std::vector<Input> inputs = inputsFrom(one, keep);
    py::gil_scoped_release release;
    return vantu::inputRefusal(inputs[0]);
  });

  m.def("convert", [](const py::list& given, const std::string& output, const py::dict& options) {
    const vantu::ConversionOptions parsed = optionsFrom(options);
    std::vector<py::object> keep;
    const std::vector<Input> inputs = inputsFrom(given, keep);
    RunReport report;
    {
      py::gil_scoped_release release;
      report = convertFiles(inputs, output, parsed);
    }
    return reportDict(report);
  });

  m.def("workbooks_supported", &vantu::workbooksSupported);
  // Writes the workbook `output` from a datalog and its limits file; returns the error line, or
  // an empty string when it was written.
  m.def("write_workbook",
        [](const std::string& datalog, const std::string& limits, const std::string& output) {
          std::string error;
          py::gil_scoped_release release;
          vantu::writeWorkbook(datalog, limits, output, error);
          return error;
        });

  m.def("read_table", [](const py::list& given, const py::dict& options) {
    const vantu::ConversionOptions parsed = optionsFrom(options);
    std::vector<py::object> keep;
    const std::vector<Input> inputs = inputsFrom(given, keep);
    return readTable(inputs, parsed);
  });

  addRecordType(m);

  py::class_<RecordReader>(m, "RecordReader")
      .def(py::init<py::object, std::vector<int>>())
      .def("next_batch", &RecordReader::nextBatch)
      .def("close", &RecordReader::close)
      .def("outcome", &RecordReader::outcome);

  m.def("record_type_index", &recordTypeIndex);
}
