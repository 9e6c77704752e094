"""Writes a skeleton type stub for _inkweave_core from the module's own text signatures.

The skeleton has every exported name with its parameter names, kinds and defaults exactly as the
module reports them, and `Any` for every type. The checked-in stub (src/python/_inkweave_core.pyi)
started from this output and then got its precise types by hand; rerun this after adding or renaming
a binding and merge the difference.

    PYTHONPATH=build/dev/src python3 tools/gen_stub.py > /tmp/skeleton.pyi
"""

from __future__ import annotations

import inspect
import sys


def _params(sig: inspect.Signature, is_method: bool) -> str:
    out = ["self"] if is_method else []
    for i, p in enumerate(sig.parameters.values()):
        if i == 0 and p.name == "self":  # method descriptors report their receiver
            out = ["self"]
            continue
        text = f"{p.name}: Any"
        if p.default is not inspect.Parameter.empty:
            text += " = ..." if p.default is ... else f" = {p.default!r}"
        out.append(text)
    # Every binding accepts keywords, so no positional-only marker is written.
    return ", ".join(out)


def _signature(obj: object) -> inspect.Signature | None:
    try:
        return inspect.signature(obj)  # type: ignore[arg-type]
    except (TypeError, ValueError):
        return None


def generate(module: object) -> str:
    lines = ["from typing import Any, Self", ""]
    names = sorted(n for n in dir(module) if not n.startswith("__"))
    for name in names:
        obj = getattr(module, name)
        if inspect.isclass(obj):
            lines.append(f"class {name}:")
            ctor = _signature(obj)
            if ctor is not None and obj.__text_signature__:
                # The native classes construct in tp_new and have no __init__ of their own.
                params = _params(ctor, True).replace("self", "cls", 1)
                lines.append(f"    def __new__({params}) -> Self: ...")
            for attr, member in sorted(vars(obj).items()):
                if attr.startswith("__"):
                    continue
                if inspect.isgetsetdescriptor(member) or inspect.ismemberdescriptor(member):
                    lines += ["    @property", f"    def {attr}(self) -> Any: ..."]
                elif callable(member):
                    sig = _signature(member)
                    params = _params(sig, False) if sig is not None else "self, *args: Any, **kwargs: Any"
                    lines.append(f"    def {attr}({params}) -> Any: ...")
            lines.append("")
        elif callable(obj):
            sig = _signature(obj)
            params = _params(sig, False) if sig is not None else "*args: Any, **kwargs: Any"
            lines.append(f"def {name}({params}) -> Any: ...")
        else:
            lines.append(f"{name}: {type(obj).__name__}")
    return "\n".join(lines) + "\n"


def main() -> int:
    import _inkweave_core

    sys.stdout.write(generate(_inkweave_core))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
