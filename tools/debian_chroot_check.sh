#!/usr/bin/env bash
# Tries the README's commands as a new user would: on a minimal Debian system
# (a debootstrap chroot, nothing else installed), a clean clone of the current
# commit runs `bash scripts/test.sh`, then `bash scripts/run.sh` (which shows
# that a rerun of the set-up is quick).
#
#   sudo bash tools/debian_chroot_check.sh [--suite trixie] [--mirror URL] [--keep]
#
# Needs root and network access to a Debian mirror and to PyPI. Uncommitted
# changes are not part of the check: it clones HEAD. The chroot lives under
# ${IW_CHROOT_BASE:-/var/tmp} and is removed at the end unless --keep is given;
# downloaded .deb files are kept in ${IW_CHROOT_CACHE:-/var/cache/iw-chroot}
# so that a second check downloads little.
set -euo pipefail
. "$(dirname "$0")/chroot_common.sh"

suite=trixie
mirror=http://deb.debian.org/debian
keep=0
while (($#)); do
  case $1 in
    --suite) suite=$2; shift 2 ;;
    --mirror) mirror=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

chroot_need_root
src=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$src" rev-parse HEAD)
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "debian_chroot_check: note: uncommitted changes are not checked (cloning $commit)" >&2
fi
chroot_workdir=/root/inkweave-core
chroot_start

# The font packages the build fetches (checked by their SHA-256 there) are
# shared between checks too; extracting and cutting the fonts is not.
mkdir -p "$cache/font-debs"
chroot_bind "$cache/font-debs" "$root/root/.cache/inkweave-core/fonts/debs"

step "clean clone of $commit"
git clone -q --no-hardlinks --no-checkout "$src" "$root/root/inkweave-core"
git -C "$root/root/inkweave-core" checkout -q --detach "$commit"

in_chroot '. /etc/os-release; echo "$PRETTY_NAME; python3: $(command -v python3 || echo none)"'

step "bash scripts/test.sh"
start=$SECONDS
in_chroot 'bash scripts/test.sh'
echo "test.sh: $((SECONDS - start)) s"

step "bash scripts/run.sh"
start=$SECONDS
in_chroot 'bash scripts/run.sh >/dev/null && ls out | wc -l | sed "s/$/ files in out\//"'
echo "run.sh: $((SECONDS - start)) s"

step "debian_chroot_check: $suite passed at $commit"
