// Result conversion, the mirror of the argument converters in args.h: one
// To<T> per C++ type, composed the same way (arrays and tuples become tuples,
// vectors and spans lists, an empty optional None).
//
//   return result(color::cam16ucs_distance(c1, c2));  // float
//   return result(std::tuple{edges, counts});        // (list, list)
//
// Each conversion returns a new reference, or sets a Python error and throws
// PythonErrorAlreadySet.
#pragma once
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "python/errors.h"

namespace inkweave::py {

// Raw bytes, returned as a Python bytes object (a vector of bytes would be a
// list of ints).
struct Bytes {
  std::span<const std::uint8_t> data;
};

template <class T>
struct To;

template <class T>
PyRef to_python(const T& value) {
  return To<T>::convert(value);
}

// For a binding's return statement: the new reference handed to the caller.
template <class T>
PyObject* result(const T& value) {
  return to_python(value).release();
}

template <class T>
requires std::is_floating_point_v<T>
struct To<T> {
  static PyRef convert(T v) { return check(PyFloat_FromDouble(static_cast<double>(v))); }
};

template <>
struct To<bool> {
  static PyRef convert(bool v) { return PyRef::borrow(v ? Py_True : Py_False); }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char32_t>) struct To<T> {
  static PyRef convert(T v) {
    if constexpr (std::is_signed_v<T>)
      return check(PyLong_FromLongLong(static_cast<long long>(v)));
    else
      return check(PyLong_FromUnsignedLongLong(static_cast<unsigned long long>(v)));
  }
};

// One character.
template <>
struct To<char32_t> {
  static PyRef convert(char32_t c) { return check(PyUnicode_FromOrdinal(static_cast<int>(c))); }
};

template <>
struct To<std::string_view> {
  static PyRef convert(std::string_view s) {
    return check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
  }
};
template <>
struct To<std::string> {
  static PyRef convert(const std::string& s) { return To<std::string_view>::convert(s); }
};

template <>
struct To<Bytes> {
  static PyRef convert(const Bytes& b) {
    return check(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(b.data.data()),
                                           static_cast<Py_ssize_t>(b.data.size())));
  }
};

// An object already made: handed on with a reference of its own.
template <>
struct To<PyRef> {
  static PyRef convert(const PyRef& o) { return PyRef::borrow(o.get()); }
};

template <class T>
struct To<std::optional<T>> {
  static PyRef convert(const std::optional<T>& v) { return v ? to_python(*v) : PyRef::borrow(Py_None); }
};

// Tuples: std::array, std::pair and std::tuple alike.
template <class... Ts>
PyRef make_tuple(const Ts&... items) {
  PyRef t = check(PyTuple_New(sizeof...(Ts)));
  Py_ssize_t i = 0;
  // PyTuple_SET_ITEM steals the reference released into it; items convert in order.
  ((PyTuple_SET_ITEM(t.get(), i++, to_python(items).release())), ...);
  return t;
}
template <class... Ts>
struct To<std::tuple<Ts...>> {
  static PyRef convert(const std::tuple<Ts...>& v) {
    return std::apply([](const auto&... items) { return make_tuple(items...); }, v);
  }
};
template <class A, class B>
struct To<std::pair<A, B>> {
  static PyRef convert(const std::pair<A, B>& v) { return make_tuple(v.first, v.second); }
};
template <class T, std::size_t N>
struct To<std::array<T, N>> {
  static PyRef convert(const std::array<T, N>& v) {
    PyRef t = check(PyTuple_New(static_cast<Py_ssize_t>(N)));
    for (std::size_t i = 0; i < N; ++i)
      PyTuple_SET_ITEM(t.get(), static_cast<Py_ssize_t>(i), to_python(v[i]).release());
    return t;
  }
};

// Lists.
template <class T>
struct To<std::span<const T>> {
  static PyRef convert(std::span<const T> items) {
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i)
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), to_python(items[i]).release());  // steals the item
    return list;
  }
};
template <class T>
struct To<std::span<T>> : To<std::span<const T>> {};
template <class T, class A>
struct To<std::vector<T, A>> {
  static PyRef convert(const std::vector<T, A>& items) {
    return To<std::span<const T>>::convert(std::span<const T>(items));
  }
};

}  // namespace inkweave::py
