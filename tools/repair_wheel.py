"""Turns the wheel the build backend made into a self-contained manylinux wheel.

    python tools/repair_wheel.py RAW_WHEEL OUT_DIR

auditwheel copies the shared libraries the module needs into the wheel and
tags it with the oldest manylinux platform its symbols allow. Its policy also
lets a wheel rely on a few libraries being on the target (zlib, expat, glib and
the X11 family), but a minimal system has no glib, which HarfBuzz needs, and a
container image may lack the others; so auditwheel runs here with that list cut
down to the `system` libraries of scripts/wheel-libraries.txt, and bundles the
rest.

Before that, the module's own links are checked against the same list (a new
dependency stops the build until its licence is looked at and it is listed), and
after it every library in the wheel is checked to load nothing from the system
beyond that list. The Debian copyright file of every library that went in,
bundled or linked statically, is added under the dist-info's licenses folder and
named in the metadata; the font licences are there already (pyproject.toml).
"""

from __future__ import annotations

import base64
import hashlib
import json
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path
from typing import NoReturn

ROOT = Path(__file__).resolve().parent.parent
LIBRARIES = ROOT / "scripts" / "wheel-libraries.txt"
# auditwheel renames what it bundles by putting -<8 hex digits> before the
# first dot: libglib-2.0.so.0 becomes libglib-2-1708487c.0.so.0.
GRAFTED = re.compile(r"^(?P<stem>[^.]+)-[0-9a-f]{8}(?P<tail>\..*)$")


def fail(message: str) -> NoReturn:
    sys.exit(f"repair_wheel: {message}")


def read_libraries() -> dict[str, set[str]]:
    kinds: dict[str, set[str]] = {"system": set(), "bundled": set(), "static": set()}
    for line in LIBRARIES.read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            kind, name = line.split()
            kinds[kind].add(name)
    return kinds


def needed(elf: Path) -> list[str]:
    out = subprocess.run(["readelf", "-d", str(elf)], check=True, capture_output=True, text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def resolved_paths(elf: Path) -> dict[str, Path]:
    """Soname (and file name) to file for everything the loader would map for `elf` on this machine."""
    out = subprocess.run(["ldd", str(elf)], check=True, capture_output=True, text=True).stdout
    found = {m[1]: Path(m[2]) for m in re.finditer(r"^\s*(\S+) => (/\S+)", out, re.M)}
    # auditwheel names a copy after the file it copied, which may be the
    # soname or the versioned file the soname links to.
    return found | {path.resolve().name: path for path in found.values()}


def debian_package(path: Path) -> str:
    # The merged /usr makes /lib and /usr/lib one folder, but dpkg knows each
    # file under the name its package shipped it with.
    candidates = []
    for p in (path, path.resolve()):
        s = str(p)
        candidates += [s, s.replace("/usr/lib/", "/lib/", 1), s.replace("/lib/", "/usr/lib/", 1)]
    for c in dict.fromkeys(candidates):
        run = subprocess.run(["dpkg-query", "-S", c], capture_output=True, text=True)
        if run.returncode == 0:
            return run.stdout.split(":", 1)[0].strip()
    fail(f"{path} belongs to no Debian package, so its licence is unknown")


def copyright_text(package: str) -> str:
    path = Path("/usr/share/doc") / package / "copyright"
    if not path.is_file():
        fail(f"{path} is missing; its library cannot be shipped without its licence")
    return path.read_text(errors="replace")


def strict_repair(raw: Path, out_dir: Path, system: set[str]) -> Path:
    import auditwheel.policy
    from auditwheel.libc import Libc
    from auditwheel.main import main as auditwheel_main

    policy_files = getattr(auditwheel.policy, "_POLICY_JSON_MAP", None)
    if not isinstance(policy_files, dict) or Libc.GLIBC not in policy_files:
        fail("this auditwheel keeps its policies elsewhere; install the one pinned in requirements-wheel.txt")
    policies = json.loads(policy_files[Libc.GLIBC].read_text())
    for p in policies:
        p["lib_whitelist"] = [lib for lib in p["lib_whitelist"] if lib in system]
    strict = out_dir / "manylinux-policy.json"
    strict.write_text(json.dumps(policies))
    policy_files[Libc.GLIBC] = strict
    sys.argv = ["auditwheel", "repair", "--plat", "auto", "-w", str(out_dir), str(raw)]
    rc = auditwheel_main()
    if rc:
        fail(f"auditwheel repair failed ({rc})")
    (made,) = out_dir.glob("*.whl")
    return made


def record_line(name: str, data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{name},sha256={digest},{len(data)}"


def add_licences(wheel: Path, out: Path, texts: dict[str, str]) -> None:
    with zipfile.ZipFile(wheel) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    dist_info = next(i.filename.split("/")[0] for i, _ in entries if i.filename.endswith(".dist-info/METADATA"))
    # Beside the font licences, which keep their path in the source tree.
    folder = "licenses/libraries"
    added = {f"{folder}/{pkg}.txt": text.encode() for pkg, text in sorted(texts.items())}
    record_name = f"{dist_info}/RECORD"
    records = []
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in entries:
            if info.filename == record_name:
                continue
            if info.filename == f"{dist_info}/METADATA":
                head, sep, body = data.decode().partition("\n\n")
                lines = [f"License-File: {name}" for name in added]
                stamp = info.date_time
                data = (head.rstrip("\n") + "\n" + "\n".join(lines) + "\n" + sep + body).encode()
            z.writestr(info, data)
            records.append(record_line(info.filename, data))
        for name, data in added.items():
            path = f"{dist_info}/licenses/{name}"
            z.writestr(zipfile.ZipInfo(path, date_time=stamp), data, zipfile.ZIP_DEFLATED)
            records.append(record_line(path, data))
        records.append(f"{record_name},,")
        z.writestr(record_name, "\n".join(records) + "\n")


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    raw, out_dir = Path(sys.argv[1]), Path(sys.argv[2])
    kinds = read_libraries()
    with tempfile.TemporaryDirectory() as tmp_name:
        tmp = Path(tmp_name)
        with zipfile.ZipFile(raw) as z:
            (module_name,) = [n for n in z.namelist() if re.fullmatch(r"_inkweave_core\.[^/]*\.so", n)]
            if "_inkweave_core.pyi" not in z.namelist():
                fail(f"{raw.name} carries no type stub")
            module = Path(z.extract(module_name, tmp / "raw"))

        unknown = sorted(set(needed(module)) - kinds["system"] - kinds["bundled"])
        if unknown:
            fail(f"the module links {', '.join(unknown)}, which {LIBRARIES.relative_to(ROOT)} does not list: "
                 "check the licence and list it as bundled, or link it statically")
        origins = resolved_paths(module)

        (tmp / "repaired").mkdir()
        repaired = strict_repair(raw, tmp / "repaired", kinds["system"])

        with zipfile.ZipFile(repaired) as z:
            libs = [n for n in z.namelist() if re.fullmatch(r"[^/]+\.libs/[^/]+\.so[^/]*", n)]
            z.extractall(tmp / "final", [module_name, *libs])
        bundled_names = {Path(n).name for n in libs}
        for elf in [module_name, *libs]:
            outside = [n for n in needed(tmp / "final" / elf) if n not in bundled_names and n not in kinds["system"]]
            if outside:
                fail(f"{elf} in the repaired wheel still loads {', '.join(outside)} from the system")

        texts = {pkg: copyright_text(pkg) for pkg in kinds["static"]}
        for name in sorted(bundled_names):
            m = GRAFTED.match(name)
            original = m["stem"] + m["tail"] if m else name
            if original not in origins:
                fail(f"cannot tell which file of this machine {name} was copied from")
            package = debian_package(origins[original])
            texts[package] = copyright_text(package)

        out_dir.mkdir(parents=True, exist_ok=True)
        final = out_dir / repaired.name
        add_licences(repaired, final, texts)
    print(f"repair_wheel: {final}")
    print(f"repair_wheel: bundled {len(libs)} libraries; licences of {', '.join(sorted(texts))}")


if __name__ == "__main__":
    main()
