#!/usr/bin/env bash
# The installer package under Wine's msiexec, in a fresh Wine prefix that
# the test removes at the end:
#
#   installer_test.sh PACKAGE WORK ARCH [OTHER-PACKAGE]
#
# PACKAGE is the .msi, WORK the folder its source (package.wxs) and staged
# files lie in, ARCH x86 (a win32 prefix) or x64 (a win64 prefix). For the
# x64 package, OTHER-PACKAGE is the x86 one: the two refuse each other.
#
# Installs it and checks every file and registry row; creates the sample
# component from a script outside the installation folder; compares the
# package's registry rows with what the component's DllRegisterServer
# writes, key by key; installs the run-time feature alone; installs into a
# folder given on the command line; replaces it by a package of a higher
# version made from the same files and refuses the lower one afterwards;
# repairs a deleted file and a deleted key; and after each uninstallation
# finds no file, folder, key or Add/Remove Programs entry of the package.
set -uo pipefail

PACKAGE=$1
WORK=$2
ARCH=$3
OTHER=${4:-}
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
case "$ARCH" in
  x86) winearch=win32; views="32" ;;
  x64) winearch=win64; views="32 64" ;;
  *) echo "usage: installer_test.sh PACKAGE WORK x86|x64" >&2; exit 2 ;;
esac

export WINEPREFIX=$WORK/wineprefix-test WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
SCRATCH=$(mktemp -d "$WORK/test.XXXXXX")
bash "$ROOT/tests/support/wine_prefix.sh" create "$WINEPREFIX" "$winearch" >/dev/null || exit 1
trap 'bash "$ROOT/tests/support/wine_prefix.sh" remove "$WINEPREFIX" >/dev/null; rm -rf "$SCRATCH"' EXIT

FAILURES=0
fail() { printf 'FAILED: %s\n' "$*"; FAILURES=$((FAILURES + 1)); }
pass() { printf 'ok: %s\n' "$*"; }
check() { local what=$1; shift; if "$@"; then pass "$what"; else fail "$what"; fi; }

VERSION=$(basename "$PACKAGE" | sed -n 's/^corvex-runtime-\([0-9.]*\)-.*/\1/p')
C="$WINEPREFIX/drive_c"
if [ "$ARCH" = x86 ]; then
  FOLDER32="$C/Program Files/Corvex/Runtime"
else
  FOLDER32="$C/Program Files (x86)/Corvex/Runtime"
  FOLDER64="$C/Program Files/Corvex/Runtime"
fi

msi() { wine msiexec "$@" /qn >/dev/null 2>&1 </dev/null; }

# The staged files of a side (0: the package's first side), as relative
# paths.
staged() {
  local feature
  for feature in "${@:2}"; do
    (cd "$WORK/stage/side$1/$feature" 2>/dev/null && find . -type f | sed 's|^\./||')
  done | sort
}
installed() { (cd "$1" 2>/dev/null && find . -type f | sed 's|^\./||' | sort); }

# The registry keys the package writes, from its rows: CLSID\{...},
# Interface\{...}, TypeLib\{...} and the ProgIDs.
TOP_KEYS=$(sed -n 's/.*Key="\([^"\\]*\(\\{[^}]*}\)\{0,1\}\).*/\1/p' "$WORK/registry.txt" | sort -u)

# Everything below those keys in one registry view, one line a value
# (key|name|type|data), key names in lower case.
dump_keys() {
  local view=$1 key
  for key in $TOP_KEYS; do
    wine reg query "HKCR\\$key" /s /reg:"$view" 2>/dev/null </dev/null | tr -d '\r' | awk -v OFS='|' '
      /^HKEY_/ { k = tolower($0); sub(/^hkey_classes_root\\/, "", k); print k; next }
      /^    / { line = substr($0, 5); n = split(line, f, "    "); data = ""; for (i = 3; i <= n; i++) data = data (i > 3 ? "    " : "") f[i]; print k, f[1], f[2], data }'
  done | sort
}

arp_entries() {
  local view
  for view in $views; do
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:"$view" 2>/dev/null </dev/null |
      tr -d '\r' | grep -c 'DisplayName    REG_SZ    Corvex Runtime'
  done | awk '{ n += $1 } END { print n + 0 }'
}

nothing_left() {
  local view leftovers=""
  for view in $views; do
    [ -n "$(dump_keys "$view")" ] && leftovers="$leftovers keys($view)"
    wine reg query 'HKLM\Software\Corvex' /reg:"$view" >/dev/null 2>&1 </dev/null && leftovers="$leftovers HKLM\Software\Corvex($view)"
  done
  [ -e "$C/Program Files/Corvex" ] && leftovers="$leftovers $C/Program Files/Corvex"
  [ -e "$C/Program Files (x86)/Corvex" ] && leftovers="$leftovers $C/Program Files (x86)/Corvex"
  [ "$(arp_entries)" = 0 ] || leftovers="$leftovers Add/Remove-Programs"
  [ -z "$leftovers" ] || { echo "left behind:$leftovers"; return 1; }
}

ALL="Runtime HostStandIns Samples DevKit"
same_files() { diff <(installed "$1") <(staged "$2" ${@:3}) >/dev/null || { diff <(installed "$1") <(staged "$2" ${@:3}) | head; return 1; }; }

# ---- install, everything ----
check "installs (all features)" msi /i "$PACKAGE"
check "every staged file is installed, in the 32-bit Program Files folder" same_files "$FOLDER32/$VERSION" 0 $ALL
# The 64-bit folder holds the 64-bit side and the developer kit once, with
# the 32-bit build's part of it (the package's third side).
staged64() { { staged 1 $ALL; staged 2 DevKit; } | sort -u; }
same_files64() { diff <(installed "$FOLDER64/$VERSION") <(staged64) | head; [ -z "$(diff <(installed "$FOLDER64/$VERSION") <(staged64))" ]; }
[ "$ARCH" = x64 ] && check "every 64-bit file is installed, in the 64-bit Program Files folder" same_files64
check "one Add/Remove Programs entry" [ "$(arp_entries)" = 1 ]

# ---- the component from a script outside the installation folder ----
mkdir -p "$C/scripts"
cp "$FOLDER32/$VERSION/demo.vbs" "$C/scripts/"
run_demo() {
  local output
  output=$(cd "$C/scripts" && "$@" cscript //nologo demo.vbs 2>/dev/null </dev/null | tr -d '\r')
  case "$output" in *"demo.vbs: "*" calls, 1 error caught"*) ;; *) printf '%s\n' "$output" | tail -5; return 1 ;; esac
}
check "the 32-bit script host creates the component and runs demo.vbs" run_demo wine
[ "$ARCH" = x64 ] && check "the 64-bit script host runs demo.vbs" run_demo /usr/lib/wine/wine64

# ---- the rows equal what DllRegisterServer writes ----
compare_registration() {
  local view=$1 dll=$2 regsvr32=$3 rows written
  rows=$(dump_keys "$view")
  [ -n "$rows" ] || { echo "no rows in view $view"; return 1; }
  $regsvr32 /u /s "$dll" >/dev/null 2>&1 </dev/null
  # With both builds registered side by side, the keys both registry views
  # share (ProgIDs, the type library and its interfaces, AppIDs) stay for
  # the other build: then only this view's class keys and this bitness's
  # entry of the type library must be gone.
  local left
  left=$(dump_keys "$view")
  [ "$ARCH" = x64 ] && left=$(printf '%s\n' "$left" | grep -E '^clsid\\|\\0\\win'"$view"'(\||$)')
  [ -z "$left" ] || { echo "regsvr32 /u left keys"; printf '%s\n' "$left" | head -5; return 1; }
  $regsvr32 /s "$dll" >/dev/null 2>&1 </dev/null
  written=$(dump_keys "$view")
  # The type library's HELPDIR is one value both builds write (the folder
  # of the DLL registered last): side by side it is compared without it.
  if [ "$ARCH" = x64 ]; then
    rows=$(printf '%s\n' "$rows" | grep -v '\\helpdir|')
    written=$(printf '%s\n' "$written" | grep -v '\\helpdir|')
  fi
  diff <(printf '%s\n' "$rows") <(printf '%s\n' "$written") || return 1
}
# (Wine's regsvr32 hands a DLL of the other bitness to its other regsvr32:
# each side's DLL is named by its own folder.)
if [ "$ARCH" = x86 ]; then
  check "the 32-bit registry rows equal what DllRegisterServer writes" \
    compare_registration 32 'C:\Program Files\Corvex\Runtime\'"$VERSION"'\corvexdemo.dll' "wine regsvr32"
else
  check "the 32-bit registry rows equal what DllRegisterServer writes" \
    compare_registration 32 'C:\Program Files (x86)\Corvex\Runtime\'"$VERSION"'\corvexdemo.dll' "wine regsvr32"
  check "the 64-bit registry rows equal what DllRegisterServer writes" \
    compare_registration 64 'C:\Program Files\Corvex\Runtime\'"$VERSION"'\corvexdemo.dll' "/usr/lib/wine/wine64 regsvr32"
fi

# ---- repair ----
rm -f "$FOLDER32/$VERSION/varcon.dll"
wine reg delete 'HKCR\Corvex.Demo' /f /reg:32 >/dev/null 2>&1 </dev/null
check "a repair runs" msi /i "$PACKAGE" REINSTALL=ALL REINSTALLMODE=amus
check "the repair restores a deleted file" [ -f "$FOLDER32/$VERSION/varcon.dll" ]
key_exists() { wine reg query "$1" /reg:"$2" >/dev/null 2>&1 </dev/null; }
check "the repair restores a deleted key" key_exists 'HKCR\Corvex.Demo\CLSID' 32
check "uninstalls" msi /x "$PACKAGE"
check "nothing is left after uninstalling" nothing_left

# ---- the run-time feature alone ----
runtime_alone() {
  [ -z "$(installed "$FOLDER32/$VERSION" | grep -vxF -f <(staged 0 Runtime))" ] &&
    [ "$(installed "$FOLDER32/$VERSION" | wc -l)" = "$(staged 0 Runtime | wc -l)" ] &&
    [ -z "$(dump_keys 32)" ]
}
check "ADDLOCAL=Runtime installs" msi /i "$PACKAGE" ADDLOCAL=Runtime
check "ADDLOCAL=Runtime installs the run-time files and nothing else" runtime_alone
check "uninstalls" msi /x "$PACKAGE"
check "nothing is left after uninstalling" nothing_left

# ---- a folder of one's own ----
check "INSTALLDIR on the command line" msi /i "$PACKAGE" 'INSTALLDIR=C:\Corvex Test\Here'
check "the files are in INSTALLDIR" [ -f "$C/Corvex Test/Here/varcon.dll" ]
check "uninstalls" msi /x "$PACKAGE"
check "INSTALLDIR is removed" [ ! -e "$C/Corvex Test/Here" ]

# ---- upgrade and downgrade ----
NEXT=$(echo "$VERSION" | awk -F. '{ printf "%d.%d.%d", $1, $2, $3 + 1 }')
UPGRADE="$SCRATCH/corvex-runtime-$NEXT-$ARCH.msi"
(cd "$WORK" && wixl -a "$ARCH" -D ProductVersion="$NEXT" -o "$UPGRADE" package.wxs 2>&1) | grep . && fail "wixl complained"
check "version $VERSION installs" msi /i "$PACKAGE"
check "version $NEXT, made from the same files, installs over it" msi /i "$UPGRADE"
check "the upgrade replaced $VERSION" [ ! -e "$FOLDER32/$VERSION" ]
check "the upgrade installed $NEXT" [ -f "$FOLDER32/$NEXT/varcon.dll" ]
check "one Add/Remove Programs entry after the upgrade" [ "$(arp_entries)" = 1 ]
refused() { ! msi "$@"; }
check "the downgrade to $VERSION is refused" refused /i "$PACKAGE"
check "$NEXT stays after the refused downgrade" [ -f "$FOLDER32/$NEXT/varcon.dll" ]
check "uninstalls $NEXT" msi /x "$UPGRADE"
check "nothing is left after uninstalling" nothing_left

# ---- the two packages exclude each other ----
if [ -n "$OTHER" ]; then
  check "the 64-bit package installs" msi /i "$PACKAGE"
  check "the 32-bit package is refused while the 64-bit one is installed" refused /i "$OTHER"
  check "uninstalls" msi /x "$PACKAGE"
  check "the 32-bit package installs in a 64-bit prefix" msi /i "$OTHER"
  check "the 64-bit package is refused while the 32-bit one is installed" refused /i "$PACKAGE"
  check "the 32-bit package stays" [ -f "$FOLDER32/$VERSION/varcon.dll" ]
  check "uninstalls the 32-bit package" msi /x "$OTHER"
  check "nothing is left after uninstalling" nothing_left
fi

wineserver -k >/dev/null 2>&1
if [ "$FAILURES" -ne 0 ]; then
  echo "$FAILURES checks failed"
  exit 1
fi
echo "all checks passed"
