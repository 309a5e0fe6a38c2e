#!/usr/bin/env bash
# One command for everything on a fresh Debian machine:
#   ./build.sh editor   install what is missing, build, start the editor here
#   ./build.sh test     install what is missing, build, run every test
#   ./build.sh build    install what is missing and build only
# Anything after the command goes to CMake: ./build.sh build -DCLIPSHOW_TESTS=OFF
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="${CLIPSHOW_BUILD_DIR:-$here/build}"

packages=(
  build-essential cmake ninja-build pkg-config git
  libncurses-dev libsdl2-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  tmux ffmpeg xvfb dosbox xdotool
  libunicorn-dev
)

install_missing() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q "${missing[@]}"
}

configure_and_build() {
  cmake -S "$here" -B "$build" -G Ninja "$@" >/dev/null
  cmake --build "$build"
}

command="${1:-}"
[ $# -gt 0 ] && shift
case "$command" in
  editor)
    install_missing
    configure_and_build "$@"
    exec "$build/editor/clipshow"
    ;;
  test)
    install_missing
    configure_and_build "$@"
    ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
    ;;
  build)
    install_missing
    configure_and_build "$@"
    ;;
  *)
    echo "usage: $0 editor|test|build [CMAKE OPTIONS...]" >&2
    exit 2
    ;;
esac
