#!/usr/bin/env bash
# Fetches the seven font files the module embeds, without installing anything.
#
# The Debian packages that ship them are downloaded with `apt-get download` into
# a cache outside the source tree, exactly the listed files are extracted, each
# is checked against the SHA-256 sum recorded below, and the DejaVu Sans
# math-symbol face is cut with the `hb-subset` command. Prints the folder that
# holds the seven files on its last line. Quick when the cache is complete.
#
#   bash tools/fetch_fonts.sh [cache-dir]
#
# The cache defaults to $IW_FONT_CACHE, else ~/.cache/inkweave-core/fonts.
set -euo pipefail

CACHE=${1:-${IW_FONT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/inkweave-core/fonts}}
DEBS="$CACHE/debs"
OUT="$CACHE/files"
mkdir -p "$DEBS" "$OUT"

# package | path inside the package | file name | SHA-256
FILES=(
  "fonts-liberation2|usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf|LiberationSans-Regular.ttf|8d91388f1d3604b3b8ae0e3ee2d140e50cd6122f9214514f4aca772540a4076d"
  "fonts-liberation2|usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf|LiberationSans-Bold.ttf|ba0e0dc3f7aca5b0afbc31e800531ee43be3aa79ae35b2ef1f6470a9547765c4"
  "fonts-liberation2|usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf|LiberationSans-Italic.ttf|01f559e5c501d3d5777647c6a92b3ff37a4523bcf4f3b6e97ae052af567618b1"
  "fonts-liberation2|usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf|LiberationSans-BoldItalic.ttf|15c1068175252e4adee6d3721bf74064ffe437f679d9dbaeacd03fa7711a041b"
  "fonts-dejavu-core|usr/share/fonts/truetype/dejavu/DejaVuSans.ttf|DejaVuSans.ttf|abdc775b21b1bc470d50c97e790d276f2054b7504e56e5bd3e64f48d68582322"
  "texlive-fonts-extra|usr/share/texlive/texmf-dist/fonts/opentype/public/firamath/FiraMath-Regular.otf|FiraMath-Regular.otf|2028cbd3dd4d8c0cf1608520eb4759956a83a67931d7b6d8e7c313520186e35b"
  "texlive-fonts-extra|usr/share/texlive/texmf-dist/fonts/opentype/public/stix2-otf/STIXTwoMath-Regular.otf|STIXTwoMath-Regular.otf|95bc2729e41faf93b0bcae9e96c4dc4da45855067fd0581e621e30734fe8d90b"
)

# The exact package files the fonts come from: package | file in the archive's
# pool | SHA-256 of the .deb. Other Debian releases ship other versions (on
# Debian 13 fonts-liberation2 is an empty transitional package, and
# texlive-fonts-extra a later TeX Live), so where `apt-get download` cannot get
# this version from the machine's own suites the file is fetched from the pool.
DEBS_PINNED=(
  "fonts-liberation2|pool/main/f/fonts-liberation2/fonts-liberation2_2.1.5-1_all.deb|35ffaa54f117e633e89a5da89af235a073b34dbe582726fbf6989568f7fd9bda"
  "fonts-dejavu-core|pool/main/f/fonts-dejavu/fonts-dejavu-core_2.37-6_all.deb|8892669e51aab4dc56682c8e39d8ddb7d70fad83c369344e1e240bf3ca22bb76"
  "texlive-fonts-extra|pool/main/t/texlive-extra/texlive-fonts-extra_2022.20230122-4_all.deb|abddeda6b66ee9c38df1f7fd2d20670b25f3a738df74c0ee91001f6b1466b1e4"
)
MIRROR=${IW_DEBIAN_MIRROR:-http://deb.debian.org/debian}

# The math-symbol face: Latin-1, Greek, letterlike symbols, arrows, mathematical
# operators, miscellaneous technical, geometric shapes, supplemental arrows and
# supplemental mathematical operators.
SUBSET_UNICODES="20-7E,A0-FF,370-3FF,2100-214F,2190-21FF,2200-22FF,2300-23FF,25A0-25FF,27F0-27FF,2900-297F,2A00-2AFF"
SUBSET_NAME=DejaVuSans-MathSymbols.ttf

sha_ok() { [ -f "$1" ] && [ "$(sha256sum "$1" | cut -d' ' -f1)" = "$2" ]; }

all_present() {
  local entry name sum
  for entry in "${FILES[@]}"; do
    IFS='|' read -r _ _ name sum <<<"$entry"
    sha_ok "$OUT/$name" "$sum" || return 1
  done
  [ -s "$OUT/$SUBSET_NAME" ]
}

if ! all_present; then
  declare -A wanted=()
  for entry in "${FILES[@]}"; do
    IFS='|' read -r pkg _ name sum <<<"$entry"
    sha_ok "$OUT/$name" "$sum" || wanted[$pkg]=1
  done
  for pkg in "${!wanted[@]}"; do
    for entry in "${DEBS_PINNED[@]}"; do
      IFS='|' read -r p pool debsum <<<"$entry"
      [ "$p" = "$pkg" ] && break
    done
    deb="$DEBS/$(basename "$pool")"
    ver=${deb##*/"${pkg}"_}; ver=${ver%_all.deb}
    if ! sha_ok "$deb" "$debsum"; then
      rm -f "$deb"
      echo "fetch_fonts: downloading $pkg $ver" >&2
      # apt-get download needs package lists; a fresh machine may have none yet.
      if ! (cd "$DEBS" && apt-get download -q "$pkg=$ver" >&2); then
        SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
        $SUDO apt-get update -qq >&2
        if ! (cd "$DEBS" && apt-get download -q "$pkg=$ver" >&2); then
          echo "fetch_fonts: $pkg $ver is not in this machine's suites; fetching it from $MIRROR" >&2
          /usr/lib/apt/apt-helper download-file "$MIRROR/$pool" "$deb" "SHA256:$debsum" >&2
        fi
      fi
      if ! sha_ok "$deb" "$debsum"; then
        echo "fetch_fonts: $(basename "$deb") does not have the recorded SHA-256 $debsum" >&2
        exit 1
      fi
    fi
    paths=()
    for entry in "${FILES[@]}"; do
      IFS='|' read -r p path _ _ <<<"$entry"
      [ "$p" = "$pkg" ] && paths+=("./$path")
    done
    tmp=$(mktemp -d "$CACHE/extract.XXXXXX")
    echo "fetch_fonts: extracting from $(basename "$deb")" >&2
    dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$tmp" "${paths[@]}"
    for entry in "${FILES[@]}"; do
      IFS='|' read -r p path name _ <<<"$entry"
      [ "$p" = "$pkg" ] && mv -f "$tmp/$path" "$OUT/$name"
    done
    rm -rf "$tmp"
  done
  bad=0
  for entry in "${FILES[@]}"; do
    IFS='|' read -r pkg _ name sum <<<"$entry"
    if ! sha_ok "$OUT/$name" "$sum"; then
      echo "fetch_fonts: $name from $pkg has SHA-256 $(sha256sum "$OUT/$name" | cut -d' ' -f1)," \
           "expected $sum; refusing to embed a font that differs from the recorded one" >&2
      bad=1
    fi
  done
  [ $bad -eq 0 ] || exit 1
  command -v hb-subset >/dev/null || { echo "fetch_fonts: hb-subset not found (Debian package libharfbuzz-bin)" >&2; exit 1; }
  hb-subset "$OUT/DejaVuSans.ttf" --unicodes="$SUBSET_UNICODES" --output-file="$OUT/$SUBSET_NAME.tmp"
  mv -f "$OUT/$SUBSET_NAME.tmp" "$OUT/$SUBSET_NAME"
fi
echo "$OUT"
