# The fresh Debian system of the checks in tools/debian_*_check.sh, sourced by
# them: a debootstrap chroot with nothing but the minimal base, its package
# sources, a resolver and /proc, /sys, /dev mounted.
#
# The caller sets `suite`, `mirror` and `keep` (1 leaves the chroot in place),
# then calls chroot_start. After that `root` is the chroot's folder,
# chroot_bind SRC DEST mounts a folder of this machine inside it, and
# in_chroot 'COMMAND' runs COMMAND as a clean root login in the folder
# `chroot_workdir` (the home folder unless set). The chroot lives under
# ${IW_CHROOT_BASE:-/var/tmp} and is removed on exit unless kept; downloaded
# .deb files stay in ${IW_CHROOT_CACHE:-/var/cache/iw-chroot}/<suite>.

chroot_need_root() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "$(basename "$0" .sh): needs root (debootstrap, mount, chroot)" >&2
    exit 2
  fi
}

step() { printf '\n==== [%s] %s\n' "$(date +%T)" "$*"; }

chroot_cleanup() {
  local rc=$? i
  rm -f "$root.debootstrap.log"
  # Innermost first; a lazy unmount is the fallback for a mount a stray
  # process still holds, so the tree below is never removed while mounted.
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount -R "${mounts[i]}" 2>/dev/null || umount -R -l "${mounts[i]}" || true
  done
  if findmnt -rn -o TARGET | grep -q "^$root/"; then
    echo "$(basename "$0" .sh): mounts remain under $root; not removing it" >&2
  elif ((keep)); then
    echo "$(basename "$0" .sh): chroot kept at $root"
  else
    rm -rf --one-file-system "$root"
  fi
  exit "$rc"
}

chroot_bind() {
  mkdir -p "$2"
  mount --bind "$1" "$2"
  mounts+=("$2")
}

chroot_start() {
  if ! command -v debootstrap >/dev/null; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap
  fi
  cache=${IW_CHROOT_CACHE:-/var/cache/iw-chroot}/$suite
  mkdir -p "$cache/debootstrap" "$cache/apt"
  root=$(mktemp -d "${IW_CHROOT_BASE:-/var/tmp}/iw-chroot-$suite.XXXXXX")
  mounts=()
  trap chroot_cleanup EXIT
  trap 'exit 130' INT TERM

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
  chroot_bind "$cache/apt" "$root/var/cache/apt/archives"

  # A clean login environment: nothing of the caller's (PYTHON, pip settings,
  # PATH to other interpreters) reaches the check. The one exception is trust:
  # where this machine adds certificate authorities of its own (a proxy that
  # inspects TLS, say), pip in the chroot gets this machine's bundle, or it could
  # not reach PyPI at all.
  env_extra=()
  shopt -s nullglob
  local site_cas=(/usr/local/share/ca-certificates/*.crt)
  shopt -u nullglob
  if ((${#site_cas[@]})) && [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    cp /etc/ssl/certs/ca-certificates.crt "$root/etc/iw-host-ca.crt"
    env_extra=(PIP_CERT=/etc/iw-host-ca.crt)
    echo "$(basename "$0" .sh): pip trusts this machine's certificate authorities (${#site_cas[@]} added locally)"
  fi
}

in_chroot() {
  chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 TERM=dumb "${env_extra[@]}" \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -c "cd ${chroot_workdir:-/root} && $1"
}
