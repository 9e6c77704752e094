"""Keeps the type stub of _inkweave_core in step with the module's own text signatures.

The signatures (parameter names, order and defaults) come from the module, which makes them from each
binding's parameter table; the types live only in the stub (src/python/_inkweave_core.pyi), written by
hand. Regenerating rewrites every `def` whose parameters differ from the module's, keeping the type of
each parameter that keeps its name (`Any` for a new one), drops what the module no longer exports and
appends what it newly exports, typed `Any`. Everything else in the stub is left as written.

    .venv/bin/python tools/gen_stub.py --check   # exit status 1 when the stub is stale
    .venv/bin/python tools/gen_stub.py --write   # bring the stub up to date
"""

from __future__ import annotations

import ast
import inspect
import sys
from pathlib import Path

STUB = Path(__file__).resolve().parents[1] / "src" / "python" / "_inkweave_core.pyi"
LINE_LENGTH = 116
_KIND = inspect.Parameter
_EMPTY = inspect.Parameter.empty


def _runtime_params(obj: object) -> list[tuple[str, object, object]] | None:
    """(name, kind, default) per parameter, receiver left out; None when the object has no text signature."""
    try:
        sig = inspect.signature(obj)  # type: ignore[arg-type]
    except (TypeError, ValueError):
        return None
    return [(p.name, p.kind, p.default) for p in sig.parameters.values() if p.name != "self"]


def _stub_params(fn: ast.FunctionDef) -> list[tuple[str, object, object]]:
    a = fn.args
    params = [(p, _KIND.POSITIONAL_ONLY) for p in a.posonlyargs] + [(p, _KIND.POSITIONAL_OR_KEYWORD) for p in a.args]
    defaults = [_EMPTY] * (len(params) - len(a.defaults)) + [ast.literal_eval(d) for d in a.defaults]
    out = [(p.arg, kind, d) for (p, kind), d in zip(params, defaults)]
    if a.vararg:
        out.append((a.vararg.arg, _KIND.VAR_POSITIONAL, _EMPTY))
    for p, d in zip(a.kwonlyargs, a.kw_defaults):
        out.append((p.arg, _KIND.KEYWORD_ONLY, _EMPTY if d is None else ast.literal_eval(d)))
    if a.kwarg:
        out.append((a.kwarg.arg, _KIND.VAR_KEYWORD, _EMPTY))
    return [p for p in out if p[0] not in ("self", "cls")]


def _default_text(value: object) -> str:
    return "..." if value is ... else repr(value).replace("'", '"')


def _header(name: str, receiver: str | None, params: list[tuple[str, object, object]], types: dict[str, str],
            returns: str, indent: str) -> list[str]:
    """The lines of a `def` header, laid out as the formatter lays out the rest of the stub. Every binding
    takes each argument by position or keyword, so no `/` or `*` marker is written."""
    parts = [receiver] if receiver else []
    for pname, _, default in params:
        text = f"{pname}: {types.get(pname, 'Any')}"
        if default is not _EMPTY:
            text += f" = {_default_text(default)}"
        parts.append(text)
    tail = f") -> {returns}:"
    one_line = f"{indent}def {name}({', '.join(parts)}{tail}"
    if len(one_line) <= LINE_LENGTH:
        return [one_line]
    inner = indent + "    "
    middle = inner + ", ".join(parts)
    if len(middle) <= LINE_LENGTH:
        return [f"{indent}def {name}(", middle, indent + tail]
    return [f"{indent}def {name}("] + [f"{inner}{p}," for p in parts] + [indent + tail]


def _rewrite(lines: list[str], source: str, fn: ast.FunctionDef, params: list[tuple[str, object, object]],
             receiver: str | None) -> list[str]:
    """The def's lines with its header rebuilt; a body on a line of its own is kept."""
    types = {a.arg: ast.get_source_segment(source, a.annotation) or "Any"
             for a in fn.args.posonlyargs + fn.args.args if a.annotation is not None}
    returns = ast.get_source_segment(source, fn.returns) if fn.returns is not None else "Any"
    indent = lines[fn.lineno - 1][: fn.col_offset]
    header = _header(fn.name, receiver, params, types, returns, indent)
    body = fn.body[0]
    if body.lineno == fn.end_lineno and fn.lineno <= body.lineno and lines[body.lineno - 1].rstrip().endswith(": ..."):
        header[-1] += " ..."
        return header
    return header + lines[body.lineno - 1 : fn.end_lineno]


def _new_def(name: str, params: list[tuple[str, object, object]], receiver: str | None, indent: str) -> list[str]:
    header = _header(name, receiver, params, {}, "Any", indent)
    header[-1] += " ..."
    return header


def _is_property(fn: ast.FunctionDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "property" for d in fn.decorator_list)


def regenerate(stub: str, module: object) -> str:
    tree = ast.parse(stub)
    lines = stub.splitlines()
    # (first line, last line) -> replacement lines; applied bottom up so line numbers stay valid.
    edits: dict[tuple[int, int], list[str]] = {}
    exports = {n: getattr(module, n) for n in dir(module) if not n.startswith("__")}
    seen: set[str] = set()
    uses_any = False

    def sync(fn: ast.FunctionDef, obj: object, receiver: str | None) -> None:
        params = _runtime_params(obj)
        if params is not None and params != _stub_params(fn):
            first = min([fn.lineno] + [d.lineno for d in fn.decorator_list])
            edits[(first, fn.end_lineno)] = lines[first - 1 : fn.lineno - 1] + _rewrite(
                lines, stub, fn, params, receiver)

    def drop(node: ast.stmt) -> None:
        decorators = getattr(node, "decorator_list", [])
        edits[(min([node.lineno] + [d.lineno for d in decorators]), node.end_lineno)] = []

    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            if node.name in exports and not inspect.isclass(exports[node.name]):
                seen.add(node.name)
                sync(node, exports[node.name], None)
            else:
                drop(node)
        elif isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            cls = exports.get(node.name)
            if not inspect.isclass(cls):
                drop(node)
                continue
            seen.add(node.name)
            members = {a: m for a, m in vars(cls).items() if not a.startswith("__")}
            written = set()
            for fn in node.body:
                if not isinstance(fn, ast.FunctionDef):
                    continue
                if fn.name == "__new__":
                    sync(fn, cls, "cls")
                    continue
                written.add(fn.name)
                member = members.get(fn.name)
                if member is None or _is_property(fn) != inspect.isgetsetdescriptor(member):
                    drop(fn)
                elif not _is_property(fn):
                    sync(fn, member, "self")
            added = []
            for attr, member in sorted(members.items()):
                if attr in written:
                    continue
                if inspect.isgetsetdescriptor(member) or inspect.ismemberdescriptor(member):
                    added += ["    @property", f"    def {attr}(self) -> Any: ..."]
                elif callable(member):
                    added += _new_def(attr, _runtime_params(member) or [], "self", "    ")
            if added:
                uses_any = True
                edits[(node.end_lineno + 1, node.end_lineno)] = added
    appended = []
    for name, obj in sorted(exports.items()):
        if name in seen:
            continue
        uses_any = True
        if inspect.isclass(obj):
            appended += ["", "@final", f"class {name}:"]
            members = sorted(a for a in vars(obj) if not a.startswith("__"))
            appended += [f"    def {a}(self) -> Any: ..." for a in members] or ["    pass"]
        else:
            appended += _new_def(name, _runtime_params(obj) or [], None, "")

    for (first, last), new in sorted(edits.items(), reverse=True):
        lines[first - 1 : last] = new
    lines += appended
    out = "\n".join(lines) + "\n"
    if uses_any and "Any" not in stub:
        out = out.replace("from typing import ", "from typing import Any, ", 1)
    return out


def main(argv: list[str]) -> int:
    import _inkweave_core

    current = STUB.read_text(encoding="utf-8")
    fresh = regenerate(current, _inkweave_core)
    if "--write" in argv:
        if fresh != current:
            STUB.write_text(fresh, encoding="utf-8")
        return 0
    if "--check" in argv:
        return 0 if fresh == current else 1
    sys.stdout.write(fresh)
    return 0


if __name__ == "__main__":
    raise SystemExit(main(sys.argv[1:]))
