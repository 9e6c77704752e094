// Declarative argument handling shared by every binding.
//
// A binding declares its parameters once as a Signature, matches the vectorcall
// arguments with Args, and reads each parameter with a typed converter:
//
//   constexpr Signature kSig{"nice_ticks()", {"vmin", "vmax", "max_ticks"}, 2};
//   Args a(kSig, args, nargs, kwnames);
//   const double vmin = a.get<double>(0);
//   const auto max_ticks = a.get_or<std::uint32_t>(2, 7);
//
// Matching raises TypeError with CPython-like texts; a TypeError raised while
// converting a parameter is re-raised as "argument '{name}': {message}" with the
// original exception as its cause. Other exception types pass through unchanged.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/f64data.h"
#include "python/errors.h"

namespace inkweave::py {

inline constexpr std::size_t kMaxParams = 20;

struct Signature {
  const char* display;  // "nice_ticks()" or "Scene.add_path()"
  std::initializer_list<const char*> names;
  std::size_t required;  // leading parameters without a default
};

// A byte-array parameter (rule: bytes/bytearray copied, other sequences read
// element by element as unsigned 8-bit integers).
struct ByteArray {
  std::vector<std::uint8_t> bytes;
};

// Short type name for messages ("int", "ndarray").
std::string type_name(PyObject* obj);

// Typed converters. Each either returns a value or sets a Python error and
// throws PythonErrorAlreadySet.
template <class T>
struct From;

template <>
struct From<double> {
  static double convert(PyObject* o);
};
template <>
struct From<float> {
  static float convert(PyObject* o);
};
template <>
struct From<bool> {
  static bool convert(PyObject* o);
};
template <>
struct From<std::uint8_t> {
  static std::uint8_t convert(PyObject* o);
};
template <>
struct From<std::uint16_t> {
  static std::uint16_t convert(PyObject* o);
};
template <>
struct From<std::uint32_t> {
  static std::uint32_t convert(PyObject* o);
};
template <>
struct From<std::uint64_t> {
  static std::uint64_t convert(PyObject* o);
};
template <>
struct From<std::string> {
  static std::string convert(PyObject* o);
};
template <>
struct From<ByteArray> {
  static ByteArray convert(PyObject* o);
};
template <>
struct From<F64Data> {
  static F64Data convert(PyObject* o);
};

// A numeric array read in place for one call when the object exports
// C-contiguous, aligned, native-order doubles (numpy float64 and the like);
// anything else becomes an owned F64Data copy by the same rules. Only for
// calls that hold the interpreter lock from conversion to result, since the
// owner may change the numbers whenever the lock is released; the export is
// held until the view is destroyed, so the memory itself stays valid.
class F64View {
 public:
  F64View() = default;
  F64View(F64View&& o) noexcept;
  F64View& operator=(F64View&&) = delete;
  F64View(const F64View&) = delete;
  ~F64View();
  std::span<const double> span() const noexcept { return data_; }
  // Whether the numbers are an owned copy (not read in place), which
  // take_copy() then hands over, leaving the view empty.
  bool is_copy() const noexcept { return !held_; }
  F64Data take_copy() noexcept {
    data_ = {};
    return std::move(copy_);
  }

 private:
  friend struct From<F64View>;
  Py_buffer view_{};
  bool held_ = false;
  F64Data copy_;
  std::span<const double> data_;
};
template <>
struct From<F64View> {
  static F64View convert(PyObject* o);
};
// A list of (x, y) points. A numeric buffer of shape (N, 2) is read directly,
// giving what the list of its rows would; anything else is read by the list
// rule as (x, y) tuples.
struct PointList {
  F64Vector xy;  // x0, y0, x1, y1, ...
  std::size_t size() const noexcept { return xy.size() / 2; }
};
template <>
struct From<PointList> {
  static PointList convert(PyObject* o);
};
// The object itself, borrowed, with no conversion.
template <>
struct From<PyObject*> {
  static PyObject* convert(PyObject* o) { return o; }
};

// Tuples of an exact length: colours (4 x u8), points (2 x double), rectangles.
void check_tuple(PyObject* o, std::size_t n);
template <class T, std::size_t N>
struct From<std::array<T, N>> {
  static std::array<T, N> convert(PyObject* o) {
    check_tuple(o, N);
    std::array<T, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = From<T>::convert(PyTuple_GET_ITEM(o, i));
    return out;
  }
};

// Tuples of mixed element kinds, such as a colour stop (position, (r, g, b)):
// same length rule as above, elements converted left to right.
template <class... Ts>
struct From<std::tuple<Ts...>> {
  static std::tuple<Ts...> convert(PyObject* o) {
    check_tuple(o, sizeof...(Ts));
    return items(o, std::index_sequence_for<Ts...>{});
  }

 private:
  template <std::size_t... I>
  static std::tuple<Ts...> items(PyObject* o, std::index_sequence<I...>) {
    // A braced list evaluates its elements in order, so the first bad element is
    // the one reported.
    return std::tuple<Ts...>{From<Ts>::convert(PyTuple_GET_ITEM(o, I))...};
  }
};

// Lists: any sequence but str, read in iteration order.
PyRef sequence_iterator(PyObject* o, Py_ssize_t* size_hint);
// Raises MemoryError when n items of item_bytes each cannot fit in the memory
// this process may use at all.
void check_sequence_length(std::uint64_t n, std::size_t item_bytes);
// Raises what a pending signal handler raised (KeyboardInterrupt for Ctrl-C).
void check_signals();

template <class T>
struct From<std::vector<T>> {
  static std::vector<T> convert(PyObject* o) {
    Py_ssize_t hint = 0;
    PyRef it = sequence_iterator(o, &hint);
    // A sequence that claims more than could ever be held (range(10**12)) is
    // refused before reading, instead of growing until the system kills us.
    if (hint > 0) check_sequence_length(static_cast<std::uint64_t>(hint), sizeof(T));
    std::vector<T> out;
    // len() only presizes: a sequence may report more than it yields, so a
    // huge claim must not turn into a huge allocation before any element is read.
    constexpr Py_ssize_t kMaxPresize = Py_ssize_t{1} << 20;
    if (hint > 0) out.reserve(static_cast<std::size_t>(std::min(hint, kMaxPresize)));
    // Long reads answer Ctrl-C as a Python loop would, and stop a sequence
    // that yields more than it claimed once that cannot fit either.
    constexpr std::size_t kCheckEvery = 4096;
    while (PyObject* item = PyIter_Next(it.get())) {
      PyRef owned(item);
      out.push_back(From<T>::convert(item));
      if (out.size() % kCheckEvery == 0) {
        check_signals();
        check_sequence_length(out.size(), sizeof(T));
      }
    }
    if (PyErr_Occurred()) throw PythonErrorAlreadySet{};
    return out;
  }
};

// Optional values: None gives nullopt.
template <class T>
struct From<std::optional<T>> {
  static std::optional<T> convert(PyObject* o) {
    if (o == Py_None) return std::nullopt;
    return From<T>::convert(o);
  }
};

class Args {
 public:
  // Matches positional and keyword arguments to sig's names; raises TypeError
  // for missing, unknown, duplicated or surplus arguments.
  Args(const Signature& sig, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  // The tuple-and-dict form of constructors (tp_new).
  Args(const Signature& sig, PyObject* args, PyObject* kwargs);

  // The raw object of parameter i, or nullptr when it was omitted. It stays
  // alive for the lifetime of the Args.
  PyObject* raw(std::size_t i) const { return values_[i]; }
  bool given(std::size_t i) const { return values_[i] != nullptr; }

  template <class T>
  T get(std::size_t i) const {
    try {
      return From<T>::convert(values_[i]);
    } catch (const PythonErrorAlreadySet&) {
      wrap_type_error(i);
    }
  }

  template <class T>
  T get_or(std::size_t i, T fallback) const {
    return values_[i] ? get<T>(i) : std::move(fallback);
  }

  // For parameters whose default is None.
  template <class T>
  std::optional<T> get_opt(std::size_t i) const {
    return values_[i] ? get<std::optional<T>>(i) : std::nullopt;
  }

 private:
  [[noreturn]] void wrap_type_error(std::size_t i) const;
  void match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

  const Signature& sig_;
  std::array<PyObject*, kMaxParams> values_{};
  // A strong reference to every matched value. Converting one argument may run
  // Python code that empties the caller's keyword dict or argument list (a
  // __float__ that finds them through the garbage collector), which would
  // otherwise free the values not yet converted.
  std::array<PyRef, kMaxParams> held_{};
};

}  // namespace inkweave::py
