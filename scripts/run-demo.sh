#!/usr/bin/env bash
# Starts the installed program in its demo root; without a display on the offscreen platform.
# The root stays to itself: drive letters and server shares ("X:\...", "\\host\share\...")
# map below <root>/drives and the Windows folder is <root>/windows, unless KOLVANTO_DRIVES or
# KOLVANTO_WINDIR are set already (to reach a real server folder, see README.md).
set -euo pipefail
root=$(cd "$1" && pwd); shift || true
here=$(cd "$(dirname "$0")" && pwd)
export KOLVANTO_DRIVES=${KOLVANTO_DRIVES:-$root/drives}
export KOLVANTO_WINDIR=${KOLVANTO_WINDIR:-$root/windows}
mkdir -p "$KOLVANTO_DRIVES/c" "$KOLVANTO_WINDIR"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="offscreen:configfile=$here/offscreen-1280x1024.json"
  echo "No display: running on the offscreen platform (1280x1024); end it with Ctrl-C."
  echo "Message boxes are written to standard error."
elif [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # The program places its own windows, which Wayland does not allow: use XWayland.
  export QT_QPA_PLATFORM=xcb
fi
cd "$root"
exec "$root/kolvanto" "$@"
