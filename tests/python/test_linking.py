"""The module links only what its wheel may carry: the C and C++ runtimes every manylinux system has,
and the libraries scripts/wheel.sh bundles, as scripts/wheel-libraries.txt lists them. A new
dependency fails here, so it is noticed (and its licence looked at) before a wheel is built.

Run against an installed wheel, the module's links are the renamed copies beside it; they count by
the names they were copied from, and everything they load in turn must come from the wheel too.
"""
import re
import shutil
import subprocess
from pathlib import Path

import _inkweave_core
import pytest

LIBRARIES = Path(__file__).resolve().parents[2] / "scripts" / "wheel-libraries.txt"
MODULE = Path(_inkweave_core.__file__)
WHEEL_LIBS = MODULE.parent / "inkweave_core.libs"
# The copies auditwheel makes carry -<8 hex digits> before the first dot of their name.
GRAFTED = re.compile(r"^([^.]+)-[0-9a-f]{8}(\..*)$")
# The sanitizer builds (scripts/sanitize.sh) link the sanitizers' runtimes; no wheel is made of them.
SANITIZER_RUNTIME = re.compile(r"^lib(asan|ubsan|tsan|lsan)\.so\.")

pytestmark = pytest.mark.skipif(not shutil.which("readelf") or not shutil.which("ldd"),
                                reason="needs readelf and ldd (binutils, libc-bin)")


def listed(kind):
    names = set()
    for line in LIBRARIES.read_text().splitlines():
        fields = line.split("#", 1)[0].split()
        if fields and fields[0] == kind:
            names.add(fields[1])
    return names


def needed(path):
    out = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def test_module_links_only_runtimes_and_bundled_libraries():
    allowed = listed("system") | listed("bundled")
    links = [n for n in needed(MODULE) if not SANITIZER_RUNTIME.match(n)]
    assert "libc.so.6" in links, links
    # A copy is named after the file it was copied from: libtbb.so.12.8 for libtbb.so.12.
    original = [GRAFTED.sub(r"\1\2", n) + "." for n in links]
    unknown = [n for n, o in zip(links, original) if not any(o.startswith(a + ".") for a in allowed)]
    assert not unknown, f"{unknown}: bundle in scripts/wheel.sh (list in {LIBRARIES.name}) or link statically"


@pytest.mark.skipif(not WHEEL_LIBS.is_dir(), reason="a source build, whose libraries are the system's")
def test_installed_wheel_loads_only_the_runtimes_from_the_system():
    system = listed("system")
    out = subprocess.run(["ldd", str(MODULE)], check=True, capture_output=True, text=True).stdout
    loaded = dict(re.findall(r"^\s*(\S+) => (.+?) \(", out, re.M))
    assert loaded and "not found" not in out, out
    outside = {n: p for n, p in loaded.items() if n not in system and Path(p).parent != WHEEL_LIBS}
    assert not outside, outside
