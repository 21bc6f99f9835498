#!/bin/sh
# Runs one Windows program under Wine on an X display of its own (scripts/test-display), with
# a private prefix, HOME and XDG folders under QV_WINE_ROOT. `--init-prefix` makes that prefix afresh; the Windows
# tests run it once per test run before any program.
set -eu
root="${QV_WINE_ROOT:-$(pwd)/wine-root}"
export WINEPREFIX="$root/prefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
export HOME="$root/home"
export XDG_CONFIG_HOME="$root/home/.config"
export XDG_DATA_HOME="$root/home/.local/share"
export XDG_CACHE_HOME="$root/home/.cache"
export XDG_RUNTIME_DIR="$root/run"

if [ "${1:-}" = "--init-prefix" ]; then
  if [ -d "$WINEPREFIX" ]; then
    WINEPREFIX="$WINEPREFIX" wineserver -k 2>/dev/null || true
  fi
  rm -rf "$root"
fi
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

display="$(cd "$(dirname "$0")/.." && pwd)/scripts/test-display"
status=0
if [ "${1:-}" = "--init-prefix" ]; then
  "$display" --no-bus --size 1920x1080 wine wineboot --init || status=$?
else
  "$display" --no-bus --size 1920x1080 wine "$@" || status=$?
fi
wineserver -w || true
exit "$status"
