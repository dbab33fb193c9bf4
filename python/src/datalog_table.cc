// Datalog tables for Python: the library's typed columns of a datalog become numpy arrays.
#include "python/src/datalog_table.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "api/datalog_table.h"

namespace py = pybind11;

namespace vantu::python {
namespace {

// The block of a builder as a (block columns, rows) array that owns it.
py::array blockArray(TableBuilder& builder) {
  auto* owned = new PageArray<double>(builder.takeBlock());
  py::capsule owner(owned, [](void* p) { delete static_cast<PageArray<double>*>(p); });
  const auto stride = static_cast<py::ssize_t>(builder.capacity() * sizeof(double));
  return py::array_t<double>(
      {static_cast<py::ssize_t>(builder.blockColumns()), static_cast<py::ssize_t>(builder.rows())},
      {stride, static_cast<py::ssize_t>(sizeof(double))}, owned->data(), owner);
}

// A numpy array over `values`, which it takes over (no copy).
template <typename T>
py::array_t<T> arrayOf(std::vector<T>&& values) {
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

// A text of the file as Python sees it: each byte as the character of the same code (raw), or
// read as Windows-1252 (utf8).
py::object textObject(const char* data, size_t size, bool utf8) {
  PyObject* object;
  if (utf8) {
    std::string converted;
    appendUtf8FromWindows1252(data, size, converted);
    object =
        PyUnicode_DecodeUTF8(converted.data(), static_cast<Py_ssize_t>(converted.size()), "strict");
  } else {
    object = PyUnicode_DecodeLatin1(data, static_cast<Py_ssize_t>(size), nullptr);
  }
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

py::object textObject(const std::string& text, bool utf8) {
  return textObject(text.data(), text.size(), utf8);
}

// A Number or Integer column as (kind, values): "number" (float64 array, NaN where empty) or
// "integer" ((int64 array, mask array)). The column's storage is handed over.
py::tuple numericValues(ColumnCells& column, ColumnType type) {
  const size_t rows = column.kinds.size();
  if (type == ColumnType::Number) {
    // A column without reals is all empty here (a result column no part has a value in).
    if (!column.anyReal) column.reals.assign(rows, TableBuilder::kNaN);
    return py::make_tuple("number", arrayOf(std::move(column.reals)));
  }
  py::array_t<bool> mask(static_cast<py::ssize_t>(rows));
  bool* missing = mask.mutable_data();
  for (size_t i = 0; i < rows; ++i) {
    missing[i] = column.kinds[i] != static_cast<uint8_t>(CellKind::Integer);
  }
  return py::make_tuple("integer", py::make_tuple(arrayOf(std::move(column.integers)), mask));
}

// Puts a new reference to each cell's value of an Object column at out[0 .. rows). A text equal
// to the column's text just before it shares that string: lot, wafer and file columns repeat one
// text over many rows, and one object per run saves most of the strings and their memory.
void fillObjects(const ColumnCells& column, PyObject** out, bool utf8) {
  size_t text = 0;
  py::object lastText;
  uint32_t lastBegin = 0, lastEnd = 0;
  const char* bytes = column.textBytes.data();
  for (size_t i = 0; i < column.kinds.size(); ++i) {
    py::object value;
    switch (static_cast<CellKind>(column.kinds[i])) {
      case CellKind::Empty:
        value = py::none();
        break;
      case CellKind::Real:
        value = py::float_(column.reals[i]);
        break;
      case CellKind::Integer:
        value = py::int_(column.integers[i]);
        break;
      case CellKind::QuotedText:
      case CellKind::PlainText: {
        const uint32_t begin = text == 0 ? 0 : column.textEnds[text - 1];
        const uint32_t end = column.textEnds[text++];
        if (lastText && end - begin == lastEnd - lastBegin &&
            std::memcmp(bytes + begin, bytes + lastBegin, end - begin) == 0) {
          value = lastText;
        } else {
          value = textObject(bytes + begin, end - begin, utf8);
          lastText = value;
        }
        lastBegin = begin;
        lastEnd = end;
        break;
      }
    }
    out[i] = value.release().ptr();
  }
}

// Puts a new reference to each mark's value at out[0 .. rows): "P", "F", or None where empty.
void fillMarks(const uint8_t* marks, size_t rows, PyObject** out) {
  const py::str pass("P");
  const py::str fail("F");
  for (size_t i = 0; i < rows; ++i) {
    PyObject* value = marks[i] == 'P' ? pass.ptr() : marks[i] == 'F' ? fail.ptr() : Py_None;
    Py_INCREF(value);
    out[i] = value;
  }
}

}  // namespace

py::dict readTable(const std::vector<Input>& inputs, const ConversionOptions& options) {
  DatalogTable table;
  table.passFailMarks = true;
  {
    py::gil_scoped_release release;
    readDatalogTable(inputs, options, table);
  }
  const RunReport& report = table.report;
  TableBuilder& builder = table.builder;
  const DatalogColumnPlan& plan = table.plan;

  py::dict result;
  py::dict reportDict;
  reportDict["status"] = RunReport::statusName(report.status);
  reportDict["failure"] = RunReport::failureName(report.failure);
  reportDict["message"] = report.message;
  reportDict["input"] = report.input;
  reportDict["parts"] = report.parts;
  reportDict["test_columns"] = report.testColumns;
  py::dict outcome;
  outcome["offset"] = report.damage.damageOffset;
  reportDict["outcome"] = outcome;
  reportDict["diagnostics"] = report.diagnostics;
  result["report"] = reportDict;

  // The table: every title; the result columns as one float64 block (their positions, and the
  // block row of each); the text columns as one object block (their positions); the other
  // columns one by one as (position, kind, values).
  py::list titles;
  py::list columns;
  py::list blockPositions;
  py::list blockRows;
  py::list objectPositions;
  py::object block = py::none();
  py::object objects = py::none();
  if (!options.limitsOnly) {
    std::vector<ColumnCells>& cells = builder.columns();
    const std::vector<int>& blockIndex = builder.blockIndex();
    const std::vector<int>& markIndex = builder.markIndex();
    std::vector<size_t> objectColumns;
    for (size_t i = 0; i < plan.columnCount(); ++i) {
      titles.append(textObject(plan.title(i), options.utf8));
      if (i < blockIndex.size() && blockIndex[i] >= 0) {
        blockPositions.append(i);
        blockRows.append(blockIndex[i]);
        continue;
      }
      if (i < markIndex.size() && markIndex[i] >= 0) {
        objectColumns.push_back(i);
        objectPositions.append(i);
        continue;
      }
      const ColumnType type = columnType(cells[i], plan.kind(i));
      if (type == ColumnType::Object) {
        objectColumns.push_back(i);
        objectPositions.append(i);
        continue;
      }
      py::tuple values = numericValues(cells[i], type);
      columns.append(py::make_tuple(i, values[0], values[1]));
      cells[i] = ColumnCells();  // free as we go
    }
    const size_t rows = builder.rows();
    // The object block lives in memory of its own: numpy does not count references in memory it
    // does not own, so the capsule that owns the memory releases each slot's reference when the
    // last view of the block is gone. Slots start null; each gets its reference below.
    auto* slots = new PageArray<PyObject*>(objectColumns.size() * rows);
    py::capsule slotsOwner(slots, [](void* p) {
      auto* block = static_cast<PageArray<PyObject*>*>(p);
      for (size_t i = 0; i < block->size(); ++i) Py_XDECREF((*block)[i]);
      delete block;
    });
    const auto rowBytes = static_cast<py::ssize_t>(rows * sizeof(PyObject*));
    py::array objectBlock(
        py::dtype("O"),
        std::vector<py::ssize_t>{static_cast<py::ssize_t>(objectColumns.size()),
                                 static_cast<py::ssize_t>(rows)},
        std::vector<py::ssize_t>{rowBytes, static_cast<py::ssize_t>(sizeof(PyObject*))},
        slots->data(), slotsOwner);
    const PageArray<uint8_t> marks = builder.takeMarks();
    for (size_t k = 0; k < objectColumns.size(); ++k) {
      const size_t i = objectColumns[k];
      if (i < markIndex.size() && markIndex[i] >= 0) {
        const size_t m = static_cast<size_t>(markIndex[i]);
        fillMarks(marks.data() + m * builder.capacity(), rows, slots->data() + k * rows);
        continue;
      }
      fillObjects(cells[i], slots->data() + k * rows, options.utf8);
      cells[i] = ColumnCells();
    }
    objects = objectBlock;
    block = blockArray(builder);
  }
  result["titles"] = titles;
  result["rows"] = builder.rows();
  result["block"] = block;
  result["block_positions"] = blockPositions;
  result["block_rows"] = blockRows;
  result["objects"] = objects;
  result["object_positions"] = objectPositions;
  result["columns"] = columns;
  if (table.hasLimits) {
    py::list titles;
    py::list units;
    py::list lows;
    py::list highs;
    for (const LimitColumn& column : table.limits) {
      titles.append(textObject(column.title, options.utf8));
      units.append(textObject(column.units, options.utf8));
      lows.append(column.hasLow ? py::object(py::float_(column.low)) : py::object(py::none()));
      highs.append(column.hasHigh ? py::object(py::float_(column.high)) : py::object(py::none()));
    }
    result["limits"] = py::make_tuple(titles, py::make_tuple(units, lows, highs));
  } else {
    result["limits"] = py::none();
  }
  return result;
}

}  // namespace vantu::python
