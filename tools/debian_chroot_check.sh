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

if [ "$(id -u)" -ne 0 ]; then
  echo "debian_chroot_check: needs root (debootstrap, mount, chroot)" >&2
  exit 2
fi
src=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
commit=$(git -C "$src" rev-parse HEAD)
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "debian_chroot_check: note: uncommitted changes are not checked (cloning $commit)" >&2
fi
if ! command -v debootstrap >/dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
fi

cache=${IW_CHROOT_CACHE:-/var/cache/iw-chroot}/$suite
mkdir -p "$cache/debootstrap" "$cache/apt" "$cache/font-debs"
root=$(mktemp -d "${IW_CHROOT_BASE:-/var/tmp}/iw-chroot-$suite.XXXXXX")
mounts=()

cleanup() {
  local rc=$? i
  rm -f "$root.debootstrap.log"
  # Innermost first; a lazy unmount is the fallback for a mount a stray
  # process still holds, so the tree below is never removed while mounted.
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" || true
  done
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "debian_chroot_check: mounts remain under $root; not removing it" >&2
  elif ((keep)); then
    echo "debian_chroot_check: chroot kept at $root"
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$rc"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

step() { printf '\n==== [%s] %s\n' "$(date +%T)" "$*"; }

step "debootstrap --variant=minbase $suite into $root"
debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -30 "$root.debootstrap.log" >&2; exit 1; }

# What a stock installation has: its updates and security suites, a resolver.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://security.debian.org/debian-security $suite-security main
EOF
cp -L /etc/resolv.conf "$root/etc/resolv.conf"

mount -t proc proc "$root/proc";   mounts+=("$root/proc")
mount -t sysfs sysfs "$root/sys"; mounts+=("$root/sys")
mount --rbind /dev "$root/dev";   mounts+=("$root/dev")
mount --make-rslave "$root/dev"
mount --bind "$cache/apt" "$root/var/cache/apt/archives"; mounts+=("$root/var/cache/apt/archives")
# The font packages the build fetches (checked by their SHA-256 there) are
# shared between checks too; extracting and cutting the fonts is not.
mkdir -p "$root/root/.cache/inkweave-core/fonts/debs"
mount --bind "$cache/font-debs" "$root/root/.cache/inkweave-core/fonts/debs"
mounts+=("$root/root/.cache/inkweave-core/fonts/debs")

step "clean clone of $commit"
git clone -q --no-hardlinks --no-checkout "$src" "$root/root/inkweave-core"
git -C "$root/root/inkweave-core" checkout -q --detach "$commit"

# A clean login environment: nothing of the caller's (PYTHON, pip settings,
# PATH to other interpreters) reaches the check. The one exception is trust:
# where this machine adds certificate authorities of its own (a proxy that
# inspects TLS, say), pip in the chroot gets this machine's bundle, or it could
# not reach PyPI at all.
env_extra=()
shopt -s nullglob
site_cas=(/usr/local/share/ca-certificates/*.crt)
shopt -u nullglob
if ((${#site_cas[@]})) && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
  cp /etc/ssl/certs/ca-certificates.crt "$root/etc/iw-host-ca.crt"
  env_extra=(PIP_CERT=/etc/iw-host-ca.crt)
  echo "debian_chroot_check: pip trusts this machine's certificate authorities (${#site_cas[@]} added locally)"
fi
in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb "${env_extra[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd /root/inkweave-core && $1"
}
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
