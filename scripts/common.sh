# Shared by run.sh and test.sh: the packages the project needs and the build.

PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libsqlite3-dev
          libsodium-dev libpq-dev libzip-dev mdbtools mdbtools-dev xvfb xauth fonts-dejavu-core qt6-translations-l10n postgresql clang clang-format libclang-rt-14-dev
          dpkg-dev file desktop-file-utils lintian appstream poppler-utils unzip
          libproj-dev proj-data proj-bin libgdal-dev gdal-bin)

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${NORTAP_BUILD_DIR:-$ROOT/build}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null; then sudo -n "$@"
  else echo "Cannot install packages: run as root or install them by hand: $*" >&2; return 1
  fi
}

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
  # The package lists of a fresh machine may be missing or stale: refresh them only when needed.
  as_root "${apt[@]}" </dev/null || { as_root apt-get update </dev/null && as_root "${apt[@]}" </dev/null; }
}

# Every core by default; NORTAP_JOBS holds it lower on a shared machine.
JOBS=${NORTAP_JOBS:-$(nproc)}

# Everything, or only the targets named (run.sh builds the program and what it needs, not the tests).
build() {
  cmake -S "$ROOT" -B "$BUILD" -G Ninja
  ninja -C "$BUILD" -j"$JOBS" "$@"
}

# The Debian package of the build: $BUILD/package/nortap_VERSION_ARCH.deb, its dependencies read
# from the shared libraries the programs link (dpkg-shlibdeps).
make_package() {
  rm -f "$BUILD"/package/*.deb
  (cd "$BUILD" && cpack -G DEB >/dev/null)
  ls "$BUILD"/package/*.deb
}
