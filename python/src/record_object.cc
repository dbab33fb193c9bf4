// The Record type, written against the CPython API: creating one costs an allocation and two
// reference counts, which keeps iterating over millions of records cheap.
#include "python/src/record_object.h"

#include <string>

namespace py = pybind11;

namespace vantu::python {
namespace {

// One Python record: `batch` and `index` point into a batch that stays alive because every record
// holds a reference to the capsule `owner`, which owns a shared_ptr to it.
struct RecordObject {
  PyObject_HEAD PyObject* owner;  // capsule keeping the batch alive
  const Batch* batch;
  uint32_t index;
};

RecordView viewOf(RecordObject* self) {
  return RecordView{self->batch, self->index};
}

const RecordTypeInfo& typeOf(RecordObject* self) {
  return recordTypes()[self->batch->types[self->index]];
}

// Drops the record's share of the batch capsule, frees the object and then releases the heap type
// that each instance references; the type pointer is read before the free.
void recordDealloc(PyObject* object) {
  auto* self = reinterpret_cast<RecordObject*>(object);
  Py_XDECREF(self->owner);
  PyTypeObject* type = Py_TYPE(object);
  PyObject_Free(object);
  Py_DECREF(type);
}

PyObject* recordGetattro(PyObject* object, PyObject* name) {
  auto* self = reinterpret_cast<RecordObject*>(object);
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name, &size);
  if (text == nullptr) return nullptr;
  // Field names are upper case; everything else is an ordinary attribute.
  if (size > 0 && text[0] >= 'A' && text[0] <= 'Z') {
    // An upper-case name that is not a field of this record type, e.g. rec.FOO, falls through to
    // the generic lookup, whose AttributeError is replaced below with one naming the record type.
    const int field = fieldIndex(self->batch->types[self->index], std::string(text, size));
    if (field >= 0) {
      try {
        // pybind11 errors become a set Python error and a null return, the CPython protocol for a
        // failed lookup; release() hands the new reference to the caller.
        return fieldValue(viewOf(self), field).release().ptr();
      } catch (py::error_already_set& e) {
        e.restore();
        return nullptr;
      }
    }
  }
  PyObject* found = PyObject_GenericGetAttr(object, name);
  // Only AttributeError is rewritten; any other error from the generic lookup passes through
  // unchanged.
  if (found == nullptr && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_AttributeError, "%s record has no field %U", typeOf(self).name, name);
  }
  return found;
}

PyObject* recordType(PyObject* object, void*) {
  return PyUnicode_FromString(typeOf(reinterpret_cast<RecordObject*>(object)).name);
}

PyObject* recordFields(PyObject* object, void*) {
  const RecordTypeInfo& type = typeOf(reinterpret_cast<RecordObject*>(object));
  PyObject* names = PyTuple_New(static_cast<Py_ssize_t>(type.fields.size()));
  if (names == nullptr) return nullptr;
  // PyTuple_SET_ITEM steals each name's reference, so on a failure decrefing the tuple also frees
  // the names already stored.
  for (size_t i = 0; i < type.fields.size(); ++i) {
    PyObject* name = PyUnicode_FromString(type.fields[i]);
    if (name == nullptr) {
      Py_DECREF(names);
      return nullptr;
    }
    PyTuple_SET_ITEM(names, static_cast<Py_ssize_t>(i), name);
  }
  return names;
}

PyObject* recordToDict(PyObject* object, PyObject*) {
  try {
    return fieldDict(viewOf(reinterpret_cast<RecordObject*>(object))).release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
    return nullptr;
  }
}

PyObject* recordRepr(PyObject* object) {
  auto* self = reinterpret_cast<RecordObject*>(object);
  try {
    std::string text = std::string("<") + typeOf(self).name;
    const py::dict fields = fieldDict(viewOf(self));
    for (auto item : fields) {
      text += " " + py::str(item.first).cast<std::string>() + "=" +
              py::repr(item.second).cast<std::string>();
    }
    text += ">";
    return PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  } catch (py::error_already_set& e) {
    e.restore();
    return nullptr;
  }
}

// dir() lists the record's fields followed by the three names the type itself adds.
PyObject* recordDir(PyObject* object, PyObject*) {
  PyObject* names = recordFields(object, nullptr);
  if (names == nullptr) return nullptr;
  PyObject* list = PySequence_List(names);
  Py_DECREF(names);
  if (list == nullptr) return nullptr;
  for (const char* extra : {"type", "fields", "to_dict"}) {
    PyObject* name = PyUnicode_FromString(extra);
    // On a failed append the new name is released too; Py_XDECREF also covers a name that could
    // not be created.
    if (name == nullptr || PyList_Append(list, name) != 0) {
      Py_XDECREF(name);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(name);
  }
  return list;
}

PyGetSetDef kRecordGetSet[] = {
    {"type", recordType, nullptr, "The record's name, e.g. \"PTR\".", nullptr},
    {"fields", recordFields, nullptr, "The field names, in the standard's order.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kRecordMethods[] = {
    {"to_dict", recordToDict, METH_NOARGS, "Every field as a dict, in the standard's order."},
    {"__dir__", recordDir, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

const char kRecordDoc[] =
    "One STDF record: rec.type is its name (\"PTR\"), its fields are upper-case attributes named "
    "as in the STDF standard (rec.TEST_NUM), rec.to_dict() gives them all.";

PyType_Slot kRecordSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(recordDealloc)},
    {Py_tp_getattro, reinterpret_cast<void*>(recordGetattro)},
    {Py_tp_repr, reinterpret_cast<void*>(recordRepr)},
    {Py_tp_getset, kRecordGetSet},
    {Py_tp_methods, kRecordMethods},
    {Py_tp_doc, const_cast<char*>(kRecordDoc)},
    {0, nullptr},
};

// Item size 0 and only the default flags: records are fixed-size and the type cannot be
// subclassed.
PyType_Spec kRecordSpec = {"vantu.Record", sizeof(RecordObject), 0, Py_TPFLAGS_DEFAULT,
                           kRecordSlots};

// The type, made once when the module is imported (a heap type: records hold a reference).
PyTypeObject* recordTypeObject = nullptr;

// Capsule destructor: deletes the heap shared_ptr, dropping this capsule's share of the batch.
void releaseBatch(PyObject* capsule) {
  delete static_cast<std::shared_ptr<Batch>*>(PyCapsule_GetPointer(capsule, "vantu.Batch"));
}

}  // namespace

void addRecordType(py::module_& module) {
  PyObject* type = PyType_FromSpec(&kRecordSpec);
  if (type == nullptr) throw py::error_already_set();
  recordTypeObject = reinterpret_cast<PyTypeObject*>(type);
  // add_object takes the reference returned by PyType_FromSpec; the extra reference keeps
  // recordTypeObject valid even if the module attribute is replaced.
  module.add_object("Record", py::reinterpret_steal<py::object>(type));
  Py_INCREF(type);  // kept for the life of the process
}

py::list recordList(std::shared_ptr<Batch> batch) {
  const Batch* raw = batch.get();
  // The shared_ptr moves to the heap so the capsule can own it; one capsule per batch serves all
  // of its records.
  auto* holder = new std::shared_ptr<Batch>(std::move(batch));
  PyObject* capsule = PyCapsule_New(holder, "vantu.Batch", releaseBatch);
  if (capsule == nullptr) {
    delete holder;
    throw py::error_already_set();
  }
  // `owner` holds the capsule's first reference until return: on any failure below it frees the
  // capsule and the batch, and on success the records' own references keep it alive.
  py::object owner = py::reinterpret_steal<py::object>(capsule);
  const size_t count = raw->offsets.size();
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(count));
  if (list == nullptr) throw py::error_already_set();
  for (size_t i = 0; i < count; ++i) {
    auto* record = PyObject_New(RecordObject, recordTypeObject);
    if (record == nullptr) {
      // Decrefing the partly filled list is sound: unfilled slots are still null and skipped, and
      // filled records release their capsule references.
      Py_DECREF(list);
      throw py::error_already_set();
    }
    Py_INCREF(capsule);
    record->owner = capsule;
    record->batch = raw;
    record->index = static_cast<uint32_t>(i);
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), reinterpret_cast<PyObject*>(record));
  }
  return py::reinterpret_steal<py::list>(list);
}

}  // namespace vantu::python
