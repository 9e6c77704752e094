// Declarative argument handling shared by every binding.
//
// A binding declares its parameters once, with their defaults as the text
// signature spells them; the argument matcher, the error texts and the
// docstring's text signature all come from that one table:
//
//   constexpr auto kNiceTicks = module_function("nice_ticks", {{"vmin"}, {"vmax"}, {"max_ticks", "7"}},
//                                               "Nice axis ticks ...");
//   const ArgsOf<kNiceTicks> a(args, nargs, kwnames);
//   const double vmin = a.get<double>("vmin");
//   const auto max_ticks = a.get<std::uint32_t>("max_ticks");  // 7 when omitted
//
// Names are checked against the table at compile time, and so is every default
// read through get(): it is parsed from the table's text, so the signature users
// see and the value the call uses cannot drift apart. A default the text
// signature cannot spell ("...") is read with get_or() and its own value.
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
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/f64data.h"
#include "python/errors.h"

namespace inkweave::py {

inline constexpr std::size_t kMaxParams = 20;

// One parameter: its name and, unless it is required, its default as the text
// signature spells it ("None", "1.0", "\"butt\"", "..." for one it cannot).
struct Param {
  const char* name;
  const char* default_text = nullptr;
};

enum class Callable { Function, Method, Constructor };

// The parameter table of one binding, as the matcher reads it.
struct ParamList {
  Callable kind;
  const char* owner;  // the class of a method or constructor, else ""
  const char* name;
  const Param* params;
  std::size_t size;
  std::size_t required;  // leading parameters without a default
  // How messages name the callable: "nice_ticks()", "Scene.add_path()", "Scene()".
  std::string display() const;
};

// A binding's whole declaration: what it is called, its parameters and the
// one-line description that follows the text signature in its docstring.
template <std::size_t N>
struct Signature {
  Callable kind;
  const char* owner;
  const char* name;
  std::array<Param, N> params;
  const char* doc;

  constexpr std::size_t required() const {
    std::size_t n = 0;
    while (n < N && !params[n].default_text) ++n;
    return n;
  }
  consteval std::size_t index(std::string_view key) const {
    for (std::size_t i = 0; i < N; ++i)
      if (key == params[i].name) return i;
    throw "no parameter of this name";  // not a constant expression: a compile error
  }
  constexpr ParamList list() const { return {kind, owner, this->name, params.data(), N, required()}; }
};

namespace detail {
template <std::size_t N>
consteval Signature<N> make_signature(Callable kind, const char* owner, const char* name, const Param (&params)[N],
                                      const char* doc) {
  static_assert(N <= kMaxParams, "too many parameters");
  Signature<N> s{kind, owner, name, {}, doc};
  bool defaulted = false;
  for (std::size_t i = 0; i < N; ++i) {
    s.params[i] = params[i];
    if (defaulted && !params[i].default_text) throw "a required parameter follows one with a default";
    defaulted = defaulted || params[i].default_text;
    for (std::size_t j = 0; j < i; ++j)
      if (std::string_view(params[j].name) == params[i].name) throw "a parameter name appears twice";
  }
  return s;
}
}  // namespace detail

template <std::size_t N>
consteval Signature<N> module_function(const char* name, const Param (&params)[N], const char* doc) {
  return detail::make_signature(Callable::Function, "", name, params, doc);
}
consteval Signature<0> module_function(const char* name, const char* doc) {
  return {Callable::Function, "", name, {}, doc};
}
template <std::size_t N>
consteval Signature<N> method(const char* owner, const char* name, const Param (&params)[N], const char* doc) {
  return detail::make_signature(Callable::Method, owner, name, params, doc);
}
consteval Signature<0> method(const char* owner, const char* name, const char* doc) {
  return {Callable::Method, owner, name, {}, doc};
}
template <std::size_t N>
consteval Signature<N> constructor(const char* owner, const Param (&params)[N], const char* doc) {
  return detail::make_signature(Callable::Constructor, owner, owner, params, doc);
}

namespace detail {
// Writes the docstring CPython reads a text signature from,
// "name($self, a, b=1.0)\n--\n\ndoc", into out (when given) and returns its length.
template <std::size_t N>
constexpr std::size_t render_doc(const Signature<N>& s, char* out) {
  std::size_t n = 0;
  auto put = [&](std::string_view text) {
    for (char c : text) {
      if (out) out[n] = c;
      ++n;
    }
  };
  put(s.name);
  put("(");
  if (s.kind == Callable::Method) put(N ? "$self, " : "$self");
  for (std::size_t i = 0; i < N; ++i) {
    if (i) put(", ");
    put(s.params[i].name);
    if (s.params[i].default_text) {
      put("=");
      put(s.params[i].default_text);
    }
  }
  put(")\n--\n\n");
  put(s.doc);
  return n;
}

template <const auto& S>
struct DocText {
  static constexpr auto text = [] {
    std::array<char, render_doc(S, nullptr) + 1> out{};
    render_doc(S, out.data());
    return out;
  }();
};
}  // namespace detail

// The docstring of a binding, made at compile time from its declaration.
template <const auto& S>
constexpr const char* docstring() {
  return detail::DocText<S>::text.data();
}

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

// Defaults parsed at compile time from their text-signature spelling. Only
// the spellings bindings use are read; anything else fails to compile.
template <class T>
struct Fallback {
  static constexpr bool kSpellable = false;
  consteval void parse(std::string_view) { throw "this parameter type has no default spelling"; }
};

namespace detail {
consteval std::uint64_t parse_digits(std::string_view text, std::size_t& digits) {
  std::uint64_t v = 0;
  digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw "not a decimal number";
    if (v > (std::uint64_t{1} << 53) / 10) throw "too many digits";
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    ++digits;
  }
  if (digits == 0) throw "not a decimal number";
  return v;
}
}  // namespace detail

template <class T>
requires std::is_floating_point_v<T>
struct Fallback<T> {
  static constexpr bool kSpellable = true;
  T v{};
  // "-12.25": the digits as one exact integer divided by an exact power of ten,
  // which rounds once, as the interpreter's own reading does.
  consteval void parse(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    const std::size_t dot = text.find('.');
    if (dot == std::string_view::npos) throw "a float default is spelled with a decimal point";
    std::size_t int_digits = 0, frac_digits = 0;
    const std::uint64_t whole = detail::parse_digits(text.substr(0, dot), int_digits);
    const std::uint64_t frac = detail::parse_digits(text.substr(dot + 1), frac_digits);
    double scale = 1;
    std::uint64_t mantissa = whole;
    for (std::size_t i = 0; i < frac_digits; ++i) {
      scale *= 10;
      mantissa *= 10;
    }
    mantissa += frac;
    if (mantissa > (std::uint64_t{1} << 53) || frac_digits > 22) throw "not exactly representable";
    const double d = static_cast<double>(mantissa) / scale;
    v = static_cast<T>(negative ? -d : d);
  }
  T value() const { return v; }
};

template <class T>
requires(std::is_integral_v<T>&& std::is_unsigned_v<T> && !std::is_same_v<T, bool>) struct Fallback<T> {
  static constexpr bool kSpellable = true;
  T v{};
  consteval void parse(std::string_view text) {
    std::size_t digits = 0;
    const std::uint64_t n = detail::parse_digits(text, digits);
    if (n > std::numeric_limits<T>::max()) throw "out of range";
    v = static_cast<T>(n);
  }
  T value() const { return v; }
};

template <>
struct Fallback<bool> {
  static constexpr bool kSpellable = true;
  bool v{};
  consteval void parse(std::string_view text) {
    if (text != "True" && text != "False") throw "a bool default is True or False";
    v = text == "True";
  }
  bool value() const { return v; }
};

template <>
struct Fallback<std::string> {
  static constexpr bool kSpellable = true;
  std::string_view v;
  consteval void parse(std::string_view text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') throw "a str default is double-quoted";
    v = text.substr(1, text.size() - 2);
  }
  std::string value() const { return std::string(v); }
};

template <class T>
struct Fallback<std::optional<T>> {
  static constexpr bool kSpellable = true;
  consteval void parse(std::string_view text) {
    if (text != "None") throw "an optional parameter defaults to None";
  }
  std::optional<T> value() const { return std::nullopt; }
};

class Args {
 public:
  // Matches positional and keyword arguments to the parameters; raises
  // TypeError for missing, unknown, duplicated or surplus arguments.
  Args(const ParamList& params, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
  // The tuple-and-dict form of constructors (tp_new).
  Args(const ParamList& params, PyObject* args, PyObject* kwargs);

 protected:
  template <class T>
  T convert(std::size_t i) const {
    try {
      return From<T>::convert(values_[i]);
    } catch (const PythonErrorAlreadySet&) {
      wrap_type_error(i);
    }
  }

  std::array<PyObject*, kMaxParams> values_{};

 private:
  [[noreturn]] void wrap_type_error(std::size_t i) const;
  void match(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

  const ParamList& params_;
  // A strong reference to every matched value. Converting one argument may run
  // Python code that empties the caller's keyword dict or argument list (a
  // __float__ that finds them through the garbage collector), which would
  // otherwise free the values not yet converted.
  std::array<PyRef, kMaxParams> held_{};
};

// The arguments of one call of the binding declared by S, read by name.
template <const auto& S>
class ArgsOf : public Args {
 public:
  ArgsOf(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) : Args(kList, args, nargs, kwnames) {}
  ArgsOf(PyObject* args, PyObject* kwargs) : Args(kList, args, kwargs) {}

  // A parameter named in the table, found at compile time.
  struct Name {
    std::size_t i;
    consteval Name(const char* name) : i(S.index(name)) {}  // NOLINT: implicit from the literal
  };
  // The same, with the table's default read for type T.
  template <class T>
  struct Typed {
    std::size_t i;
    Fallback<T> fallback{};                                 // unused for a required parameter
    consteval Typed(const char* name) : i(S.index(name)) {  // NOLINT: implicit from the literal
      if (const char* text = S.params[i].default_text) {
        if (std::string_view(text) == "...") throw "a default spelled ... is read with get_or";
        fallback.parse(text);
      }
    }
  };

  // The value of the parameter, or its declared default when it was omitted.
  template <class T>
  T get(std::type_identity_t<Typed<T>> p) const {
    if constexpr (Fallback<T>::kSpellable) {
      if (!values_[p.i]) return p.fallback.value();
    }
    return convert<T>(p.i);
  }
  // For a default the text signature cannot spell.
  template <class T>
  T get_or(Name p, T fallback) const {
    return values_[p.i] ? convert<T>(p.i) : std::move(fallback);
  }
  // The object itself, or nullptr when it was omitted. It stays alive for the
  // lifetime of the arguments.
  PyObject* raw(Name p) const { return values_[p.i]; }
  bool given(Name p) const { return values_[p.i] != nullptr; }

 private:
  static constexpr ParamList kList = S.list();
};

}  // namespace inkweave::py
