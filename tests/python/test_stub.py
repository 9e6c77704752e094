"""The shipped type stub must describe the module as it is: same names, same call signatures."""

import ast
import inspect
from pathlib import Path

import _inkweave_core as m
import pytest

STUB = Path(__file__).resolve().parents[2] / "src" / "python" / "_inkweave_core.pyi"
K = inspect.Parameter


def _stub_params(fn: ast.FunctionDef, *, method: bool) -> list[tuple[str, object, object]]:
    """(name, kind, default) per parameter, in order; `...` stands for Ellipsis."""
    a = fn.args
    params = [(p, K.POSITIONAL_ONLY) for p in a.posonlyargs] + [(p, K.POSITIONAL_OR_KEYWORD) for p in a.args]
    if method:
        receiver = "cls" if fn.name == "__new__" else "self"
        assert params and params[0][0].arg == receiver, f"{fn.name}: first parameter is not {receiver}"
        params = params[1:]
        # Defaults align with the tail of posonly+args; dropping self does not shift them.
    defaults = [K.empty] * (len(params) - len(a.defaults)) + [ast.literal_eval(d) for d in a.defaults]
    out = [(p.arg, kind, d) for (p, kind), d in zip(params, defaults)]
    if a.vararg:
        out.append((a.vararg.arg, K.VAR_POSITIONAL, K.empty))
    for p, d in zip(a.kwonlyargs, a.kw_defaults):
        out.append((p.arg, K.KEYWORD_ONLY, K.empty if d is None else ast.literal_eval(d)))
    if a.kwarg:
        out.append((a.kwarg.arg, K.VAR_KEYWORD, K.empty))
    return out


def _runtime_params(obj) -> list[tuple[str, object, object]]:
    sig = inspect.signature(obj)
    return [(p.name, p.kind, p.default) for p in sig.parameters.values()]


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


@pytest.mark.parametrize("name", sorted(RUNTIME_FUNCTIONS))
def test_function_signature(name):
    assert _stub_params(STUB_FUNCTIONS[name], method=False) == _runtime_params(RUNTIME_FUNCTIONS[name])


SCENE_METHODS = sorted(_runtime_members(m.Scene)[0])


@pytest.mark.parametrize("name", SCENE_METHODS)
def test_scene_method_signature(name):
    runtime = _runtime_params(getattr(m.Scene, name))
    assert runtime[0][0] == "self"
    assert _stub_params(STUB_CLASSES["Scene"][name], method=True) == runtime[1:]


def test_scene_constructor_signature():
    assert _stub_params(STUB_CLASSES["Scene"]["__new__"], method=True) == _runtime_params(m.Scene)


def test_defaults_the_text_signature_cannot_spell_are_real():
    # The stub writes `...` where the text signature does; make sure that placeholder stands for a
    # default the call really has, so omitting the argument works as the stub promises.
    s = m.Scene(20, 10)
    s.add_text(1, 8, "a", 6)
    s.add_math(1, 8, "$x$", 6)
    assert s.to_svg().lstrip().startswith("<")
    assert s.to_pdf().startswith(b"%PDF")
