// The read-only result classes of the layout solver: Rect, AxesLayout, Layout.
// None of them can be constructed from Python; the solver creates them. They
// hold plain native values, and each attribute read builds a fresh Python
// object, so a caller can never change a result another caller holds.
#include "python/layout_types.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "python/bindings.h"
#include "python/errors.h"

namespace inkweave::py {
namespace {

// The Rect is stored inline after the object header and is copied in by new_rect. The class has no
// dealloc slot of its own.
struct RectObject {
  PyObject_HEAD layout::Rect rect;
};

struct AxesLayoutObject {
  PyObject_HEAD layout::AxesLayout axes;
};

// The Layout is held through a pointer, so it is built by make_unique in new_layout and destroyed
// by delete in layout_dealloc.
struct LayoutObject {
  PyObject_HEAD layout::Layout* layout;  // owned; deleted in tp_dealloc
};

// Gets the class object, building it on first use, then allocates one instance with an item count
// of zero. Either failure throws with the Python error already set.
template <class T>
T* alloc(PyObject* (*type_fn)()) {
  PyObject* type = type_fn();
  if (!type) throw PythonErrorAlreadySet{};
  auto* tp = reinterpret_cast<PyTypeObject*>(type);
  PyObject* obj = tp->tp_alloc(tp, 0);
  if (!obj) throw PythonErrorAlreadySet{};
  return reinterpret_cast<T*>(obj);
}

PyObject* new_axes_layout(const layout::AxesLayout& a) {
  auto* obj = alloc<AxesLayoutObject>(axes_layout_type);
  obj->axes = a;
  return reinterpret_cast<PyObject*>(obj);
}

// --- Rect ---

const layout::Rect& rect_of(PyObject* self) { return reinterpret_cast<RectObject*>(self)->rect; }

// One template serves x, y, w and h through a pointer-to-member, and each read returns a new
// float.
template <double layout::Rect::*Field>
PyObject* rect_field(PyObject* self, void*) {
  return PyFloat_FromDouble(rect_of(self).*Field);
}

PyObject* rect_x1(PyObject* self, void*) { return PyFloat_FromDouble(rect_of(self).x1()); }
PyObject* rect_y1(PyObject* self, void*) { return PyFloat_FromDouble(rect_of(self).y1()); }

// Two decimals at any magnitude: a 1e300-point rectangle must not be cut short.
std::string fixed2(double v) {
  // NaN prints as "NaN" in every case, in place of printf's platform-dependent "nan" or "-nan".
  // Infinities still print through %.2f.
  if (std::isnan(v)) return "NaN";
  // The largest double, about 1.8e308, needs a sign, 309 integer digits, the point, two decimals
  // and a NUL, which is 314 bytes, so 400 is never exceeded.
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
  // A negative return from snprintf, which signals an encoding error, yields an empty string.
  return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

PyObject* rect_repr(PyObject* self) {
  return guarded([&]() -> PyObject* {
    const layout::Rect& r = rect_of(self);
    // The result has the form Rect(x=10.00, y=0.50, w=100.00, h=20.00).
    const std::string s =
        "Rect(x=" + fixed2(r.x) + ", y=" + fixed2(r.y) + ", w=" + fixed2(r.w) + ", h=" + fixed2(r.h) + ")";
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
  });
}

// Every entry has a null setter, so assigning an attribute raises AttributeError. The all-null
// entry ends the table.
PyGetSetDef kRectGetSet[] = {
    {"x", rect_field<&layout::Rect::x>, nullptr, "left edge", nullptr},
    {"y", rect_field<&layout::Rect::y>, nullptr, "top edge", nullptr},
    {"w", rect_field<&layout::Rect::w>, nullptr, "width", nullptr},
    {"h", rect_field<&layout::Rect::h>, nullptr, "height", nullptr},
    {"x1", rect_x1, nullptr, "right edge, x + w", nullptr},
    {"y1", rect_y1, nullptr, "bottom edge, y + h", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- AxesLayout ---

template <layout::Rect layout::AxesLayout::*Field>
PyObject* axes_field(PyObject* self, void*) {
  // Each read builds a new Rect copy, so reading a.plot twice gives two distinct objects.
  return guarded([&] { return new_rect(reinterpret_cast<AxesLayoutObject*>(self)->axes.*Field); });
}

PyGetSetDef kAxesLayoutGetSet[] = {
    {"cell", axes_field<&layout::AxesLayout::cell>, nullptr, "the grid cell or span", nullptr},
    {"plot", axes_field<&layout::AxesLayout::plot>, nullptr, "the plotting area", nullptr},
    {"title", axes_field<&layout::AxesLayout::title>, nullptr, "the title band", nullptr},
    {"xlabel", axes_field<&layout::AxesLayout::xlabel>, nullptr, "the x label band", nullptr},
    {"ylabel", axes_field<&layout::AxesLayout::ylabel>, nullptr, "the y label band", nullptr},
    {"x_tick", axes_field<&layout::AxesLayout::x_tick>, nullptr, "the x tick-label band", nullptr},
    {"y_tick", axes_field<&layout::AxesLayout::y_tick>, nullptr, "the y tick-label band", nullptr},
    {"cbar", axes_field<&layout::AxesLayout::cbar>, nullptr, "the colorbar band", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- Layout ---

const layout::Layout& layout_of(PyObject* self) { return *reinterpret_cast<LayoutObject*>(self)->layout; }

// Deletes the owned Layout, then frees the instance through its type. The type's reference is
// dropped last, because instances of a type built by PyType_FromSpec hold one, and the type must
// outlive the tp_free call.
void layout_dealloc(PyObject* self) {
  auto* obj = reinterpret_cast<LayoutObject*>(self);
  delete obj->layout;
  obj->layout = nullptr;
  PyTypeObject* type = Py_TYPE(self);
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* layout_axes(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const auto& axes = layout_of(self).axes;
    // If new_axes_layout throws partway, PyRef drops the list along with its unfilled slots.
    PyRef list = check(PyList_New(static_cast<Py_ssize_t>(axes.size())));
    for (std::size_t i = 0; i < axes.size(); ++i)
      PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), new_axes_layout(axes[i]));  // steals
    return list.release();
  });
}

PyObject* layout_suptitle(PyObject* self, void*) {
  return guarded([&] { return new_rect(layout_of(self).suptitle); });
}

PyObject* layout_legend(PyObject* self, void*) {
  return guarded([&] { return new_rect(layout_of(self).legend); });
}

PyGetSetDef kLayoutGetSet[] = {
    {"axes", layout_axes, nullptr, "one AxesLayout per axes, in input order", nullptr},
    {"suptitle", layout_suptitle, nullptr, "the figure title band", nullptr},
    {"legend", layout_legend, nullptr, "the legend column", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- type objects ---

PyType_Slot kRectSlots[] = {
    {Py_tp_getset, kRectGetSet},
    {Py_tp_repr, reinterpret_cast<void*>(rect_repr)},
    {Py_tp_doc, const_cast<char*>("An axis-aligned rectangle in points, origin top-left, y down.")},
    {0, nullptr},
};
PyType_Slot kAxesLayoutSlots[] = {
    {Py_tp_getset, kAxesLayoutGetSet},
    {Py_tp_doc, const_cast<char*>("The rectangles of one axes: its cell, plot and decoration bands.")},
    {0, nullptr},
};
PyType_Slot kLayoutSlots[] = {
    {Py_tp_getset, kLayoutGetSet},
    {Py_tp_dealloc, reinterpret_cast<void*>(layout_dealloc)},
    {Py_tp_doc, const_cast<char*>("A solved figure layout: the axes, the suptitle band and the legend column.")},
    {0, nullptr},
};

// DISALLOW_INSTANTIATION makes calling Rect() from Python raise TypeError; IMMUTABLETYPE stops
// attributes from being set on the class.
constexpr unsigned kFlags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION | Py_TPFLAGS_IMMUTABLETYPE;

// The basic size is the whole native struct and the item size is 0, so alloc requests no extra
// items.
PyType_Spec kRectSpec = {"_inkweave_core.Rect", sizeof(RectObject), 0, kFlags, kRectSlots};
PyType_Spec kAxesLayoutSpec = {"_inkweave_core.AxesLayout", sizeof(AxesLayoutObject), 0, kFlags, kAxesLayoutSlots};
PyType_Spec kLayoutSpec = {"_inkweave_core.Layout", sizeof(LayoutObject), 0, kFlags, kLayoutSlots};

// PyType_FromSpec runs only once, even if it returns null. In that case later calls return null
// with no new error set, and the resulting PythonErrorAlreadySet becomes the internal-failure
// exception in set_python_error_from_current_exception.
PyObject* make_once(PyType_Spec* spec, PyObject** slot, std::once_flag& once) {
  std::call_once(once, [&] { *slot = PyType_FromSpec(spec); });
  return *slot;
}

}  // namespace

// Each getter keeps its own static slot and once flag, so the three classes are built
// independently.
PyObject* rect_type() {
  static PyObject* t = nullptr;
  static std::once_flag once;
  return make_once(&kRectSpec, &t, once);
}

PyObject* axes_layout_type() {
  static PyObject* t = nullptr;
  static std::once_flag once;
  return make_once(&kAxesLayoutSpec, &t, once);
}

PyObject* layout_type() {
  static PyObject* t = nullptr;
  static std::once_flag once;
  return make_once(&kLayoutSpec, &t, once);
}

// Returns a new reference holding a copy of r, and throws on failure.
PyObject* new_rect(const layout::Rect& r) {
  auto* obj = alloc<RectObject>(rect_type);
  obj->rect = r;
  return reinterpret_cast<PyObject*>(obj);
}

PyObject* new_layout(layout::Layout&& l) {
  // The unique_ptr deletes the Layout if alloc throws. Ownership passes to the object only after
  // allocation succeeds.
  auto owned = std::make_unique<layout::Layout>(std::move(l));
  auto* obj = alloc<LayoutObject>(layout_type);
  obj->layout = owned.release();
  return reinterpret_cast<PyObject*>(obj);
}

}  // namespace inkweave::py
