#!/usr/bin/env bash
# Tries a wheel of scripts/wheel.sh where nothing is installed: on a minimal
# Debian system (a debootstrap chroot) with only python3 and python3-venv, it
# installs the wheel with `pip install --no-index` into a venv and runs
# tools/wheel_smoke.py there, which draws text with fallback, math, markers and
# a colour-mapped image, writes PNG, SVG, PDF and GIF and calls kernels. Back on
# this machine each file is opened with Pillow (the SVG in a screenshot of
# headless Chromium) and the PDF passes `qpdf --check`. Then the host's font
# set-up is added (fontconfig with its configuration, the DejaVu fonts, and a
# family in a folder only the configuration names), and that family must
# resolve.
#
#   sudo bash tools/debian_wheel_check.sh [--suite bookworm] [--mirror URL] [--keep] [WHEEL]
#
# WHEEL defaults to the one in dist/ for this machine's python3; the suite
# defaults to the Debian release whose python3 the wheel is for (bookworm for
# cp311, trixie for cp313). Needs root, the Debian mirror, and the project's
# .venv/, qpdf and chromium of scripts/setup.sh; the chroot machinery and cache
# are those of tools/debian_chroot_check.sh.
set -euo pipefail
. "$(dirname "$0")/chroot_common.sh"

suite=
mirror=http://deb.debian.org/debian
keep=0
wheel=
while (($#)); do
  case $1 in
    --suite) suite=$2; shift 2 ;;
    --mirror) mirror=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "unknown argument: $1" >&2; exit 2 ;;
    *) wheel=$1; shift ;;
  esac
done

chroot_need_root
src=$(cd "$(dirname "$0")/.." && pwd)
host_py=$src/.venv/bin/python
if ! "$host_py" -c "import PIL" 2>/dev/null || ! command -v qpdf chromium >/dev/null; then
  echo "debian_wheel_check: needs .venv/ with Pillow, qpdf and chromium: run bash scripts/setup.sh" >&2
  exit 2
fi
if [ -z "$wheel" ]; then
  tag=$(python3 -c 'import sys; print("cp%d%d" % sys.version_info[:2])')
  shopt -s nullglob
  found=("$src"/dist/inkweave_core-*-"$tag"-*manylinux*.whl)
  shopt -u nullglob
  if ((${#found[@]} != 1)); then
    echo "debian_wheel_check: no single $tag wheel in dist/: run bash scripts/wheel.sh" >&2
    exit 2
  fi
  wheel=${found[0]}
fi
case $(basename "$wheel") in
  *-cp311-*) default_suite=bookworm ;;
  *-cp313-*) default_suite=trixie ;;
  *) default_suite= ;;
esac
suite=${suite:-$default_suite}
if [ -z "$suite" ]; then
  echo "debian_wheel_check: no Debian release has the Python of $(basename "$wheel"); name one with --suite" >&2
  exit 2
fi

chroot_start
mkdir -p "$root/root/wheel"
cp "$wheel" "$root/root/wheel/"
cp "$src/tools/wheel_smoke.py" "$root/root/"

step "python3 and python3-venv only"
in_chroot 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends python3 python3-venv >/dev/null'
in_chroot '. /etc/os-release; echo "$PRETTY_NAME; $(python3 --version); $(dpkg-query -W | wc -l) packages"'

step "pip install --no-index $(basename "$wheel")"
in_chroot 'python3 -m venv venv && venv/bin/pip install -q --no-index wheel/*.whl'

step "smoke test without a font configuration"
in_chroot 'test ! -e /etc/fonts/fonts.conf && echo "no /etc/fonts/fonts.conf; $(find /usr/share/fonts -type f 2>/dev/null | wc -l) font files"'
# Anything on stderr (a library complaining about the missing configuration,
# say) fails the check.
in_chroot 'venv/bin/python wheel_smoke.py out 2>smoke.err; rc=$?; cat smoke.err >&2; test $rc = 0 && test ! -s smoke.err'
out=$root/root/out

step "the files on this machine: Pillow, Chromium, qpdf --check"
# The figure is 360 x 240 pt, 480 x 320 CSS pixels.
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=480,320 \
  --screenshot="$out/smoke-svg.png" "file://$out/smoke.svg" >/dev/null 2>&1
"$host_py" - "$out" <<'EOF'
import sys
from pathlib import Path
from PIL import Image
for name in ("smoke.png", "smoke.gif", "smoke-svg.png"):
    with Image.open(Path(sys.argv[1]) / name) as im:
        im.load()
        frames = getattr(im, "n_frames", 1)
        inked = sum(im.convert("L").histogram()[:128])
        print(f"{name}: {im.format} {im.size[0]}x{im.size[1]}, {frames} frame(s), {inked} dark pixels")
        assert im.size[0] > 100 and im.size[1] > 100 and inked > 1000
EOF
qpdf --check "$out/smoke.pdf" | tail -2 | tr "\n" " "; echo

step "host fonts through fontconfig's configuration"
# DejaVu Serif is moved to a folder that only a configuration file names, so
# it resolves only when the module reads the host's configuration.
in_chroot 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fontconfig fonts-dejavu-core >/dev/null
  mkdir -p /opt/iw-fonts && mv /usr/share/fonts/truetype/dejavu/DejaVuSerif* /opt/iw-fonts/
  printf "<?xml version=\"1.0\"?>\n<fontconfig><dir>/opt/iw-fonts</dir></fontconfig>\n" >/etc/fonts/conf.d/99-iw-check.conf
  fc-cache && echo "host families: $(fc-list : family | sort -u | tr "\n" " ")"'
for family in "DejaVu Sans" "DejaVu Serif"; do
  in_chroot "venv/bin/python wheel_smoke.py --family '$family' 2>smoke.err | tee family.out; cat smoke.err >&2
    grep -q \"body family '$family'\" family.out && test ! -s smoke.err"
done
in_chroot 'venv/bin/python wheel_smoke.py out-configured 2>smoke.err; rc=$?; cat smoke.err >&2; test $rc = 0 && test ! -s smoke.err'

step "debian_wheel_check: $(basename "$wheel") passed on $suite"
