"""The shipped type stub must describe the module as it is: same names, same call signatures."""

import ast
import inspect
import sys
from pathlib import Path

import _inkweave_core as m
import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import gen_stub  # noqa: E402

STUB = ROOT / "src" / "python" / "_inkweave_core.pyi"

def _is_property(fn: ast.FunctionDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "property" for d in fn.decorator_list)


def _load_stub():
    tree = ast.parse(STUB.read_text(encoding="utf-8"), filename=str(STUB))
    functions, classes = {}, {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            functions[node.name] = node
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            members = {n.name: n for n in node.body if isinstance(n, ast.FunctionDef)}
            classes[node.name] = members
        elif isinstance(node, ast.AnnAssign | ast.Assign):
            targets = [node.target] if isinstance(node, ast.AnnAssign) else node.targets
            names = [t.id for t in targets if isinstance(t, ast.Name)]
            assert all(n.startswith("_") for n in names), f"stub declares public variable(s) {names}"
    return functions, classes


STUB_FUNCTIONS, STUB_CLASSES = _load_stub()
EXPORTS = {n: getattr(m, n) for n in dir(m) if not n.startswith("__")}
RUNTIME_CLASSES = {n: o for n, o in EXPORTS.items() if inspect.isclass(o)}
RUNTIME_FUNCTIONS = {n: o for n, o in EXPORTS.items() if not inspect.isclass(o)}


def _runtime_members(cls) -> tuple[dict, set]:
    methods, props = {}, set()
    for name, member in vars(cls).items():
        if name.startswith("__"):
            continue
        if inspect.isgetsetdescriptor(member) or inspect.ismemberdescriptor(member):
            props.add(name)
        elif callable(member):
            methods[name] = member
    return methods, props


def test_stub_names_exactly_the_exports():
    assert all(callable(o) for o in RUNTIME_FUNCTIONS.values()), "module exports a non-callable the stub cannot see"
    assert sorted(STUB_FUNCTIONS) == sorted(RUNTIME_FUNCTIONS)
    assert sorted(STUB_CLASSES) == sorted(RUNTIME_CLASSES)


@pytest.mark.parametrize("name", sorted(RUNTIME_CLASSES))
def test_stub_class_members(name):
    methods, props = _runtime_members(RUNTIME_CLASSES[name])
    stub = STUB_CLASSES[name]
    stub_props = {n for n, f in stub.items() if _is_property(f)}
    stub_methods = {n for n, f in stub.items() if not _is_property(f) and not n.startswith("__")}
    assert sorted(stub_props) == sorted(props)
    assert sorted(stub_methods) == sorted(methods)
    # A class the module cannot construct must not promise a constructor; the native classes
    # construct in __new__, so that is where the stub declares it.
    constructible = RUNTIME_CLASSES[name].__text_signature__ is not None
    assert ("__new__" in stub) == constructible
    assert "__init__" not in stub


def test_stub_signatures_are_the_modules():
    # Regenerating changes nothing exactly when every def has the module's names, order and defaults.
    stub = STUB.read_text(encoding="utf-8")
    assert gen_stub.regenerate(stub, m) == stub


NICE = "def nice_ticks(vmin: float, vmax: float, max_ticks: int = 7) -> list[tuple[float, str]]: ..."
BBOX = "def cube_screen_bbox(elev: float, azim: float) -> tuple[float, float, float, float]: ..."
HIST = """def histogram(
    values: _Floats, bins: int, range: _Range | None = None, density: bool = False
) -> tuple[list[float], list[float]]:
    \"\"\"(edges, counts).\"\"\"
"""
TO_PNG = "    def to_png(self, dpi: float = 200.0, transparent: bool = False) -> bytes: ..."


@pytest.mark.parametrize(
    "written, stale, fresh",
    [
        # A wrong default or a missing parameter is rewritten; a kept parameter keeps its type.
        (NICE, NICE.replace("= 7", "= 8"), NICE),
        (TO_PNG, TO_PNG.replace("200.0", "100.0"), TO_PNG),
        (HIST, HIST.replace("density: bool = False", "density: bool = True"), HIST),
        (BBOX, BBOX.replace(", azim: float", ""), BBOX.replace("azim: float", "azim: Any")),
        (BBOX, BBOX.replace("elev", "elevation"), BBOX.replace("elev: float", "elev: Any")),
        # A def the module does not export goes.
        (NICE, NICE + "\ndef gone(x: int) -> None: ...", NICE),
    ],
)
def test_regenerate_repairs_a_stale_stub(written, stale, fresh):
    stub = STUB.read_text(encoding="utf-8")
    assert written in stub
    assert gen_stub.regenerate(stub.replace(written, stale, 1), m) == stub.replace(written, fresh, 1)


def test_regenerate_appends_a_new_export():
    stub = STUB.read_text(encoding="utf-8")
    fresh = gen_stub.regenerate(stub.replace(NICE + "\n", ""), m)
    assert fresh == stub.replace(NICE + "\n", "") + (
        "def nice_ticks(vmin: Any, vmax: Any, max_ticks: Any = 7) -> Any: ...\n"
    )


def test_defaults_the_text_signature_cannot_spell_are_real():
    # The stub writes `...` where the text signature does; make sure that placeholder stands for a
    # default the call really has, so omitting the argument works as the stub promises.
    s = m.Scene(20, 10)
    s.add_text(1, 8, "a", 6)
    s.add_math(1, 8, "$x$", 6)
    assert s.to_svg().lstrip().startswith("<")
    assert s.to_pdf().startswith(b"%PDF")
