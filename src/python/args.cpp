// Argument matching and the converters of args.h. Messages follow CPython's
// own wording so that users see familiar texts.
#include "python/args.h"

#include "base/error.h"
#include "base/format.h"
#include "base/memory.h"
#include "base/numbers.h"

#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace inkweave::py {
namespace {

const char* name_at(const Signature& sig, std::size_t i) { return sig.names.begin()[i]; }

std::string plural(std::size_t n, const char* word) {
  std::string s = std::to_string(n) + " " + word;
  if (n != 1) s += "s";
  return s;
}

// "'a'", "'a' and 'b'", "'a', 'b' and 'c'"
std::string quoted_list(const std::vector<const char*>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

[[noreturn]] void raise_type(const std::string& msg) { raise(PyExc_TypeError, msg); }

[[noreturn]] void raise_not_instance(PyObject* o, const char* what) {
  raise_type("'" + type_name(o) + "' object is not an instance of '" + what + "'");
}

[[noreturn]] void raise_out_of_range() {
  raise(PyExc_OverflowError, "out of range integral type conversion attempted");
}

long long to_small_int(PyObject* o, long long max) {
  PyRef index = check(PyNumber_Index(o));
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
  if (v == -1 && PyErr_Occurred()) throw PythonErrorAlreadySet{};
  if (overflow != 0 || v < 0 || v > max) raise_out_of_range();
  return v;
}

bool is_numpy_bool(PyObject* o) {
  const char* n = Py_TYPE(o)->tp_name;
  return std::strcmp(n, "numpy.bool_") == 0 || std::strcmp(n, "numpy.bool") == 0;
}

// An exported buffer held for the length of one conversion.
struct HeldBuffer {
  Py_buffer view{};
  bool held = false;
  HeldBuffer() = default;
  HeldBuffer(const HeldBuffer&) = delete;
  HeldBuffer& operator=(const HeldBuffer&) = delete;
  ~HeldBuffer() {
    if (held) PyBuffer_Release(&view);
  }
  // False (with no error set) when o exports no buffer.
  bool get(PyObject* o) {
    // Lists and tuples, the usual small arguments, export nothing: asking
    // would build and discard an exception on every call.
    if (!PyObject_CheckBuffer(o)) return false;
    if (PyObject_GetBuffer(o, &view, PyBUF_FULL_RO) != 0) {
      PyErr_Clear();
      return false;
    }
    held = true;
    return true;
  }
  // The element format when the buffer holds plain numbers laid out by
  // shape and strides alone.
  std::optional<NumberFormat> numbers() const {
    if (!view.shape || !view.strides || view.suboffsets) return std::nullopt;
    return parse_number_format(view.format, static_cast<std::size_t>(view.itemsize));
  }
};

std::string shape_text(const Py_buffer& v) {
  std::string s = "(";
  for (int i = 0; i < v.ndim; ++i) s += (i ? ", " : "") + std::to_string(v.shape ? v.shape[i] : 0);
  return s + ")";
}

// The buffer path of the numeric array conversion. Returns false when the
// object should be read as a sequence instead. A buffer of several dimensions
// is refused here: read as a sequence, its rows fail in ways that depend on
// the exporter (or not at all, when there are none).
bool f64_from_buffer(PyObject* o, F64Data& out) {
  HeldBuffer b;
  if (!b.get(o)) return false;
  const Py_buffer& v = b.view;
  if (v.ndim > 1) raise_type("expected a one-dimensional array, got one of shape " + shape_text(v));
  const auto f = b.numbers();
  if (v.ndim != 1 || !f) return false;
  const auto n = static_cast<std::size_t>(v.shape[0]);
  check_sequence_length(n, sizeof(double));
  // Sized without zero-filling (F64Vector): the conversion writes every element.
  out.values.resize(n);
  numbers_to_f64(*f, static_cast<const std::byte*>(v.buf), v.strides[0], n, out.values.data());
  return true;
}

// The buffer path of a point list: false when o should be read as a list.
bool points_from_buffer(PyObject* o, F64Vector& xy) {
  HeldBuffer b;
  if (!b.get(o)) return false;
  const Py_buffer& v = b.view;
  const auto f = b.numbers();
  if (v.ndim != 2 || !f || v.shape[1] != 2) return false;
  const auto n = static_cast<std::size_t>(v.shape[0]);
  check_sequence_length(n, 2 * sizeof(double));
  const auto* first = static_cast<const std::byte*>(v.buf);
  xy.resize(2 * n);
  if (v.strides[0] == 2 * v.strides[1]) {  // x and y of each row one step apart, rows after one another
    numbers_to_f64(*f, first, v.strides[1], 2 * n, xy.data());
    return true;
  }
  F64Vector column(n);
  for (Py_ssize_t k = 0; k < 2; ++k) {  // signed: a column stride may be negative
    numbers_to_f64(*f, first + k * v.strides[1], v.strides[0], n, column.data());
    for (std::size_t i = 0; i < n; ++i) xy[2 * i + static_cast<std::size_t>(k)] = column[i];
  }
  return true;
}

}  // namespace

std::string type_name(PyObject* obj) {
  const char* n = Py_TYPE(obj)->tp_name;
  const char* dot = std::strrchr(n, '.');
  return dot ? dot + 1 : n;
}

Args::Args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) : sig_(sig) {
  match(args, nargs, kwnames);
}

Args::Args(const Signature& sig, PyObject* args, PyObject* kwargs) : sig_(sig) {
  // Lay the tuple and dict out as vectorcall arguments; match() takes its own
  // reference to each value, since the dict may be emptied mid-call.
  std::vector<PyObject*> flat;
  const Py_ssize_t nargs = args ? PyTuple_GET_SIZE(args) : 0;
  for (Py_ssize_t i = 0; i < nargs; ++i) flat.push_back(PyTuple_GET_ITEM(args, i));
  PyRef kwnames;
  if (kwargs && PyDict_GET_SIZE(kwargs) > 0) {
    kwnames = check(PyTuple_New(PyDict_GET_SIZE(kwargs)));
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      PyTuple_SET_ITEM(kwnames.get(), k++, Py_NewRef(key));  // steals the new reference
      flat.push_back(value);
    }
  }
  match(flat.data(), nargs, kwnames.get());
}

void Args::match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const Signature& sig = sig_;
  const std::size_t n_params = sig.names.size();
  IW_CHECK(n_params <= kMaxParams, "too many declared parameters");
  const std::size_t n_pos = static_cast<std::size_t>(nargs);
  if (n_pos > n_params) {
    std::string msg = std::string(sig.display) + " takes ";
    if (sig.required == n_params)
      msg += plural(n_params, "positional argument");
    else
      msg += "from " + std::to_string(sig.required) + " to " + std::to_string(n_params) + " positional arguments";
    msg += " but " + std::to_string(n_pos) + (n_pos == 1 ? " was" : " were") + " given";
    raise_type(msg);
  }
  for (std::size_t i = 0; i < n_pos; ++i) values_[i] = args[i];

  const Py_ssize_t n_kw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < n_kw; ++k) {
    PyObject* key = PyTuple_GET_ITEM(kwnames, k);
    const char* key_utf8 = PyUnicode_AsUTF8(key);
    if (!key_utf8) throw PythonErrorAlreadySet{};
    std::size_t slot = n_params;
    for (std::size_t i = 0; i < n_params; ++i) {
      if (std::strcmp(name_at(sig, i), key_utf8) == 0) {
        slot = i;
        break;
      }
    }
    if (slot == n_params)
      raise_type(std::string(sig.display) + " got an unexpected keyword argument '" + key_utf8 + "'");
    if (values_[slot]) raise_type(std::string(sig.display) + " got multiple values for argument '" + key_utf8 + "'");
    values_[slot] = args[nargs + k];
  }
  for (std::size_t i = 0; i < n_params; ++i) held_[i] = PyRef::borrow(values_[i]);

  std::vector<const char*> missing;
  for (std::size_t i = 0; i < sig.required; ++i)
    if (!values_[i]) missing.push_back(name_at(sig, i));
  if (!missing.empty()) {
    raise_type(std::string(sig.display) + " missing " + plural(missing.size(), "required positional argument") + ": " +
               quoted_list(missing));
  }
}

void Args::wrap_type_error(std::size_t i) const {
  if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw PythonErrorAlreadySet{};
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  PyRef caught(value);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  PyRef text(PyObject_Str(caught.get()));
  const char* utf8 = text ? PyUnicode_AsUTF8(text.get()) : nullptr;
  if (!utf8) throw PythonErrorAlreadySet{};
  const std::string msg = std::string("argument '") + name_at(sig_, i) + "': " + utf8;
  PyRef msg_obj = check(PyUnicode_FromString(msg.c_str()));
  PyRef err = check(PyObject_CallOneArg(PyExc_TypeError, msg_obj.get()));
  // The new error takes over the caught one's own cause, so a chain the
  // converter built (raise ... from ...) still reads the same to the user.
  if (PyObject* cause = PyException_GetCause(caught.get()))  // new reference
    PyException_SetCause(err.get(), cause);                  // steals it
  PyErr_SetObject(PyExc_TypeError, err.get());
  throw PythonErrorAlreadySet{};
}

double From<double>::convert(PyObject* o) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) throw PythonErrorAlreadySet{};
  return v;
}

float From<float>::convert(PyObject* o) { return static_cast<float>(From<double>::convert(o)); }

bool From<bool>::convert(PyObject* o) {
  if (PyBool_Check(o)) return o == Py_True;
  if (is_numpy_bool(o)) {
    const int t = PyObject_IsTrue(o);
    if (t < 0) throw PythonErrorAlreadySet{};
    return t != 0;
  }
  raise_not_instance(o, "bool");
}

std::uint8_t From<std::uint8_t>::convert(PyObject* o) { return static_cast<std::uint8_t>(to_small_int(o, 0xFF)); }
std::uint16_t From<std::uint16_t>::convert(PyObject* o) { return static_cast<std::uint16_t>(to_small_int(o, 0xFFFF)); }
std::uint32_t From<std::uint32_t>::convert(PyObject* o) {
  return static_cast<std::uint32_t>(to_small_int(o, 0xFFFFFFFFLL));
}
std::uint64_t From<std::uint64_t>::convert(PyObject* o) {
  PyRef index = check(PyNumber_Index(o));
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw PythonErrorAlreadySet{};
  return v;
}

std::string From<std::string>::convert(PyObject* o) {
  if (!PyUnicode_Check(o)) raise_not_instance(o, "str");
  Py_ssize_t len = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &len);
  if (!s) throw PythonErrorAlreadySet{};
  return std::string(s, static_cast<std::size_t>(len));
}

void check_tuple(PyObject* o, std::size_t n) {
  if (!PyTuple_Check(o)) raise_not_instance(o, "tuple");
  const auto m = static_cast<std::size_t>(PyTuple_GET_SIZE(o));
  if (m != n)
    raise_type("expected tuple of length " + std::to_string(n) + ", but got tuple of length " + std::to_string(m));
}

PyRef sequence_iterator(PyObject* o, Py_ssize_t* size_hint) {
  if (PyUnicode_Check(o)) raise_type("a 'str' cannot be read as a list");
  if (!PySequence_Check(o)) raise_not_instance(o, "Sequence");
  const Py_ssize_t n = PyObject_Size(o);
  if (n < 0) PyErr_Clear();  // only a presizing hint
  *size_hint = n;
  return check(PyObject_GetIter(o));
}

void check_sequence_length(std::uint64_t n, std::size_t item_bytes) {
  const double bytes = static_cast<double>(n) * static_cast<double>(item_bytes);
  const double limit = static_cast<double>(process_memory_limit());
  if (bytes <= limit) return;
  raise(PyExc_MemoryError, "a sequence of " + std::to_string(n) + " items would take " + format_fixed(bytes / 1e9, 1) +
                               " GB, more than the " + format_fixed(limit / 1e9, 1) + " GB this process can use");
}

void check_signals() {
  if (PyErr_CheckSignals() != 0) throw PythonErrorAlreadySet{};
}

ByteArray From<ByteArray>::convert(PyObject* o) {
  ByteArray out;
  if (PyBytes_Check(o)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
    out.bytes.assign(p, p + PyBytes_GET_SIZE(o));
  } else if (PyByteArray_Check(o)) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(o));
    out.bytes.assign(p, p + PyByteArray_GET_SIZE(o));
  } else {
    out.bytes = From<std::vector<std::uint8_t>>::convert(o);
  }
  return out;
}

F64Data From<F64Data>::convert(PyObject* o) {
  F64Data out;
  if (f64_from_buffer(o, out)) return out;
  const std::vector<double> items = From<std::vector<double>>::convert(o);
  out.values.assign(items.begin(), items.end());
  return out;
}

PointList From<PointList>::convert(PyObject* o) {
  PointList out;
  if (points_from_buffer(o, out.xy)) return out;
  const auto points = From<std::vector<std::array<double, 2>>>::convert(o);
  out.xy.resize(2 * points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    out.xy[2 * i] = points[i][0];
    out.xy[2 * i + 1] = points[i][1];
  }
  return out;
}

F64View::F64View(F64View&& o) noexcept : view_(o.view_), held_(o.held_), copy_(std::move(o.copy_)), data_(o.data_) {
  o.held_ = false;
  // A moved vector keeps its heap block, so a span into the copy stays valid.
  o.data_ = {};
}

F64View::~F64View() {
  if (held_) PyBuffer_Release(&view_);
}

F64View From<F64View>::convert(PyObject* o) {
  F64View out;
  if (PyObject_CheckBuffer(o) && PyObject_GetBuffer(o, &out.view_, PyBUF_FULL_RO) == 0) {
    const Py_buffer& v = out.view_;
    const auto f = v.shape && v.strides && !v.suboffsets
                       ? parse_number_format(v.format, static_cast<std::size_t>(v.itemsize))
                       : std::nullopt;
    if (v.ndim == 1 && f == NumberFormat{NumberType::Float64, false} &&
        reinterpret_cast<std::uintptr_t>(v.buf) % alignof(double) == 0 && PyBuffer_IsContiguous(&v, 'C')) {
      out.held_ = true;
      out.data_ = {static_cast<const double*>(v.buf), static_cast<std::size_t>(v.len / 8)};
      return out;
    }
    PyBuffer_Release(&out.view_);
  } else {
    PyErr_Clear();
  }
  out.copy_ = From<F64Data>::convert(o);
  out.data_ = out.copy_.span();
  return out;
}

}  // namespace inkweave::py
