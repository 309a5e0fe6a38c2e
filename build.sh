#!/usr/bin/env bash
# One command for everything on a fresh Debian machine:
#   ./build.sh editor   install what is missing, build, start the editor here
#   ./build.sh test     install what is missing, build, run every test
#   ./build.sh build    install what is missing and build only
#   ./build.sh install [PREFIX]
#                       build, then install the programs, the DOS images and the manual
#                       pages under PREFIX (default /usr/local), through sudo when PREFIX
#                       is not writable
# Anything after the command (and the prefix) goes to CMake: ./build.sh build -DCLIPSHOW_TESTS=OFF
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build="${CLIPSHOW_BUILD_DIR:-$here/build}"

packages=(
  build-essential cmake ninja-build pkg-config git
  libncurses-dev libsdl2-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  tmux ffmpeg xvfb dosbox xdotool
  qemu-system-x86 mtools dosfstools
  libunicorn-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev libswscale-dev
  libimagequant-dev
  groff-base man-db
  emscripten chromium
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

# The nearest folder of `path` that exists, which is where a new folder would be made.
existing_parent() {
  local path=$1
  while [ ! -e "$path" ]; do path=$(dirname "$path"); done
  echo "$path"
}

install_to() {
  local prefix=$1 sudo=()
  if [ "$(id -u)" -ne 0 ] && [ ! -w "$(existing_parent "$prefix")" ]; then sudo=(sudo); fi
  "${sudo[@]}" cmake --install "$build" --prefix "$prefix"
  # The list of installed files stays the user's, for the next install without sudo.
  if [ ${#sudo[@]} -gt 0 ]; then sudo chown "$(id -u):$(id -g)" "$build/install_manifest.txt"; fi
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
  install)
    prefix=/usr/local
    if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
      prefix=$1
      shift
    fi
    # A relative prefix is taken from where the command was given.
    case "$prefix" in /*) ;; *) prefix="$PWD/$prefix" ;; esac
    install_missing
    configure_and_build "$@"
    install_to "$prefix"
    ;;
  *)
    echo "usage: $0 editor|test|build [CMAKE OPTIONS...]" >&2
    echo "       $0 install [PREFIX] [CMAKE OPTIONS...]" >&2
    exit 2
    ;;
esac
