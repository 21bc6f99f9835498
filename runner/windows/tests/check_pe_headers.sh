#!/bin/sh
# Checks the program file's headers: a 64-bit GUI program with address-space randomisation,
# high-entropy addresses, DEP and terminal-server awareness, its resources (icon group 101,
# manifest, version block) and a manifest asking for PerMonitorV2 without uiAccess.
set -u
objdump="$1"
exe="$2"
headers=$("$objdump" -p "$exe") || { echo "objdump failed"; exit 1; }
contents=$("$objdump" -s -j .rsrc "$exe") || { echo "no resource section"; exit 1; }
status=0
expect() {
  if ! printf '%s\n' "$headers" | grep -Eq "$1"; then
    echo "missing in headers: $1"
    status=1
  fi
}
expect 'file format pei-x86-64'
expect 'Subsystem[[:space:]]+00000002[[:space:]]+\(Windows GUI\)'
expect '^[[:space:]]+HIGH_ENTROPY_VA$'
expect '^[[:space:]]+DYNAMIC_BASE$'
expect '^[[:space:]]+NX_COMPAT$'
expect '^[[:space:]]+TERMINAL_SERVICE_AWARE$'
expect 'Resource Directory \[\.rsrc\]'

# The resource tree as "type:id" in hexadecimal (3 = icon, 0xe = icon group, 0x10 =
# version, 0x18 = manifest).
tree=$(printf '%s\n' "$headers" | sed -n '/Resource Directory section/,/^$/p' | awk '
  /^[0-9a-f]+   Entry: ID:/ { type = $4; sub(/,$/, "", type); next }
  /^[0-9a-f]+     Entry: ID:/ { id = $4; sub(/,$/, "", id); print type ":" id }')
has() {
  if ! printf '%s\n' "$tree" | grep -qx "$1"; then
    echo "missing resource $2"
    status=1
  fi
}
has '0x00000e:0x000065' 'icon group 101'
has '0x000010:0x000001' 'version block'
has '0x000018:0x000001' 'manifest 1'
icons=$(printf '%s\n' "$tree" | grep -c '^0x000003:')
if [ "$icons" -ne 7 ]; then
  echo "expected 7 icon images, found $icons"
  status=1
fi

# The resource bytes as one line of text (objdump's ASCII column), for the manifest.
text=$(printf '%s\n' "$contents" | sed -n 's/^ [0-9a-f]\{4,\} \(.\{35\}\)  \(.*\)$/\2/p' | tr -d '\n')
for needle in 'PerMonitorV2' 'true/pm' 'uiAccess="false"' 'level="asInvoker"' \
              'name="Quorvane" version="1.0.0.0" processorArchitecture="amd64"'; do
  if ! printf '%s' "$text" | grep -Fq "$needle"; then
    echo "missing in manifest: $needle"
    status=1
  fi
done
if printf '%s' "$text" | grep -Fq 'uiAccess="true"'; then
  echo "manifest asks for uiAccess"
  status=1
fi
# The version block's strings are UTF-16: every other byte is zero (a dot here).
for needle in '0.4.0.9.0.4.e.4' 'P.r.o.d.u.c.t.N.a.m.e\.*Q.u.o.r.v.a.n.e' \
              'O.r.i.g.i.n.a.l.F.i.l.e.n.a.m.e\.*z.e.n.t.r.o.v.e...e.x.e' \
              'F.i.l.e.V.e.r.s.i.o.n\.*1...0...2.+.7'; do
  if ! printf '%s' "$text" | grep -q "$needle"; then
    echo "missing in version block: $needle"
    status=1
  fi
done
# The 256-pixel image is PNG-compressed.
if ! printf '%s' "$text" | grep -Fq '.PNG'; then
  echo "no PNG image among the icons"
  status=1
fi
[ "$status" -eq 0 ] && echo "zentrove.exe headers and resources as expected"
exit "$status"
