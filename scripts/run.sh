#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

# The window needs a display: say so before a build that would end in Qt's
# abort for want of one.
no_display() {
  cat >&2 <<EOF
run.sh: $1
The program is a desktop window and needs a graphical display. Start this
from a desktop session, or give it a virtual X server (Debian's xvfb package):

    xvfb-run -a ./scripts/run.sh

EOF
  exit 1
}
if [[ -z "${QT_QPA_PLATFORM:-}" ]]; then
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    no_display "no display: neither DISPLAY nor WAYLAND_DISPLAY is set."
  fi
  if [[ -n "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]] && command -v xdpyinfo >/dev/null \
     && ! xdpyinfo >/dev/null 2>&1; then
    no_display "cannot open the display DISPLAY=$DISPLAY."
  fi
fi

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target ruconv
exec build/window/ruconv "$@"
