// Module entry: multi-phase initialisation. The execution slot adds the four
// classes, then every module function in its published order, then reads the
// settings of the environment and warns about any it cannot honour. Importing
// does nothing else: no font is read and no thread started.
#include <cstring>
#include <span>
#include <string>

#include "base/env.h"
#include "python/bindings.h"
#include "python/errors.h"

namespace inkweave::py {
namespace {

// The module functions in their published order.
const Def* const kFunctions[] = {
    &kNiceTicksDef,          &kCubeScreenBboxDef,
    &kProject3dDef,          &kSolveLayoutDef,
    &kDataRangeDef,          &kPositiveRangeDef,
    &kPairedRangeDef,        &kOffsetRangeDef,
    &kHistogramDef,          &kMapColorsDef,
    &kScenesToGifDef,        &kScenesToApngDef,
    &kSetSansSerifDef,       &kGetSansSerifDef,
    &kSetMathtextFontsetDef, &kGetMathtextFontsetDef,
    &kResolvedFontNameDef,   &kResolvedFontVariantsDef,
    &kBodyFontBytesDef,      &kContourLinesDef,
    &kContourfImageDef,      &kHist2dDef,
    &kGaussianKdeDef,        &kHexbinDef,
    &kColormapTableDef,      &kColormapTableFromStopsDef,
    &kCategoricalPaletteDef, &kListColormapsDef,
    &kListPalettesDef,       &kColormapRgbaLutDef,
    &kSrgbToOklabDef,        &kOklabToSrgbDef,
    &kSrgbToOklchDef,        &kOklchToSrgbDef,
    &kSrgbToLabDef,          &kLabToSrgbDef,
    &kSrgbToXyzDef,          &kXyzToSrgbDef,
    &kSrgbToLinearDef,       &kLinearToSrgbDef,
    &kSrgbToCam16ucsDef,     &kCam16ucsToSrgbDef,
    &kCam16ucsDistanceDef,   &kSimulateCvdDef,
    &kCvdSafetyRatioDef,     &kPerceptualUniformityDef,
};

// The warning level that names the line importing the module: one more than
// the import machinery's own frames, whose number depends on the Python
// version and on how the import was started.
int importer_stack_level() {
  int level = 1;
  PyRef frame = PyRef::borrow(reinterpret_cast<PyObject*>(PyEval_GetFrame()));
  while (frame) {
    auto* f = reinterpret_cast<PyFrameObject*>(frame.get());
    PyRef code(reinterpret_cast<PyObject*>(PyFrame_GetCode(f)));
    const char* file = PyUnicode_AsUTF8(reinterpret_cast<PyCodeObject*>(code.get())->co_filename);
    if (!file) throw PythonErrorAlreadySet{};
    if (!std::strstr(file, "importlib") || !std::strstr(file, "_bootstrap")) break;
    ++level;
    frame = PyRef(reinterpret_cast<PyObject*>(PyFrame_GetBack(f)));
  }
  return level;
}

int module_exec(PyObject* module) {
  if (!PyModule_Check(module)) {
    PyErr_SetString(PyExc_TypeError, "_inkweave_core must be executed on a module object");
    return -1;
  }
  struct Class {
    const char* name;
    PyObject* (*make)();
  };
  const Class classes[] = {
      {"Scene", scene_type}, {"Rect", rect_type}, {"AxesLayout", axes_layout_type}, {"Layout", layout_type}};
  for (const Class& c : classes) {
    PyObject* type = c.make();
    if (!type || PyModule_AddObjectRef(module, c.name, type) < 0) return -1;
  }
  static PyMethodDef* const functions = method_table(kFunctions);
  if (PyModule_AddFunctions(module, functions) < 0) return -1;
  // Read here, where a warning reaches the user, rather than at the first
  // export deep inside a worker.
  const PyObject* done = guarded([]() -> PyObject* {
    const int level = importer_stack_level();
    for (const std::string& notice : env::take_notices())
      if (PyErr_WarnEx(PyExc_RuntimeWarning, notice.c_str(), level) < 0) throw PythonErrorAlreadySet{};
    return Py_None;  // borrowed: only compared with null
  });
  return done ? 0 : -1;
}

PyModuleDef_Slot kSlots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "_inkweave_core", "", 0, nullptr, kSlots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMethodDef* method_table(std::span<const Def* const> defs) {
  auto* table = new PyMethodDef[defs.size() + 1]{};
  PyMethodDef* m = table;
  for (const Def* d : defs) {
    if (d->fast)
      *m++ = {d->name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(d->fast)),
              METH_FASTCALL | METH_KEYWORDS, d->doc};
    else
      *m++ = {d->name, d->noargs, METH_NOARGS, d->doc};
  }
  return table;
}

}  // namespace inkweave::py

PyMODINIT_FUNC PyInit__inkweave_core(void) { return PyModuleDef_Init(&inkweave::py::kModule); }
