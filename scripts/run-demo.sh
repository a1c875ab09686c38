#!/usr/bin/env bash
# Starts the installed program in its demo root; without a display on the offscreen platform.
set -euo pipefail
root=$1; shift || true
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="offscreen:configfile=$here/offscreen-1280x1024.json"
  echo "No display: running on the offscreen platform (1280x1024); end it with Ctrl-C."
elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # The program places its own windows, which Wayland does not allow: use XWayland.
  export QT_QPA_PLATFORM=xcb
fi
cd "$root"
exec "$root/kolvanto" "$@"
