#!/usr/bin/env bash
# The sample component across bitness, in a 64-bit Wine prefix of the
# test's own (WINEPREFIX, made before and removed after by the test's
# fixture). A 64-bit process cannot load the 32-bit component, nor a 32-bit
# process the 64-bit one: such a client gets the object from the platform's
# surrogate (dllhost.exe) of the component's bitness, while a client of the
# component's own bitness loads it in process.
#
#   bitness_test.sh BIN64 BIN32
#
# BIN64 and BIN32 are the bin folders of the 64-bit and the 32-bit build.
# Each step registers or unregisters one build's component with the
# regsvr32 of its bitness and runs the script tests of one build's
# corvexdemo_script_test, whose script host has that build's bitness, with
# the bitness of the component it reaches and whether the surrogate must
# have served it. The surrogates never end by themselves: after each step
# the prefix's server is ended, and the clients' output goes to files, never
# to pipes (a surrogate would hold a pipe open).
set -uo pipefail

bin64=${1:?usage: bitness_test.sh BIN64 BIN32}
bin32=${2:?usage: bitness_test.sh BIN64 BIN32}
: "${WINEPREFIX:?a prefix of the test alone}"
# Debian's wine command starts the 32-bit regsvr32 and cscript; the 64-bit
# ones go through the 64-bit loader.
wine64=/usr/lib/wine/wine64
work=$(mktemp -d "${TMPDIR:-/tmp}/corvex-bitness.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

say() { printf -- '-- %s\n' "$*"; }
fail() {
  say "FAILED: $*"
  failures=$((failures + 1))
}

windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

for f in "$bin64/corvexdemo.dll" "$bin32/corvexdemo.dll" "$bin64/corvexdemo_script_test.exe" \
         "$bin32/corvexdemo_script_test.exe"; do
  [ -f "$f" ] || { echo "missing $f: build both trees first" >&2; exit 1; }
done

# regsvr BITS [/u]: registers (or unregisters) that build's component.
regsvr() {
  local bits=$1 loader=wine dll
  shift
  if [ "$bits" = 64 ]; then loader=$wine64 dll=$(windows_path "$bin64/corvexdemo.dll")
  else dll=$(windows_path "$bin32/corvexdemo.dll"); fi
  say "regsvr32 $* of the $bits-bit component"
  "$loader" regsvr32 /s "$@" "$dll" </dev/null >"$work/regsvr32.txt" 2>&1 ||
    fail "regsvr32 $* of the $bits-bit component: $(cat "$work/regsvr32.txt")"
}

# Whether the demonstration class's AppID key is there (one key for both
# registry views), and whether the class names it in the view of BITS.
appid_key() {
  wine reg query 'HKCR\AppID\{A2456F6C-C65B-427C-884E-50C24CFDAA30}' /v DllSurrogate </dev/null >/dev/null 2>&1
}
appid_named_in_view() {
  wine reg query 'HKCR\CLSID\{A2456F6C-C65B-427C-884E-50C24CFDAA30}' /v AppID "/reg:$1" </dev/null >/dev/null 2>&1
}

# scripts HOST_BITS COMPONENT_BITS SURROGATE [TESTS]: the script tests (or
# those TESTS name, a GoogleTest filter), from a script host of HOST_BITS
# reaching the component of COMPONENT_BITS, served by the surrogate (1) or
# in process (0).
scripts() {
  local host=$1 component=$2 surrogate=$3 filter=${4:-*} bin=$bin32 name started=$SECONDS
  [ "$host" = 64 ] && bin=$bin64
  name="$host-bit script host, $component-bit component"
  [ "$surrogate" = 1 ] && name="$name through the surrogate" || name="$name in process"
  say "script tests: $name"
  local output="$work/scripts-$host-$component.txt"
  if ! CORVEX_COMPONENT_BITS=$component CORVEX_EXPECT_SURROGATE=$surrogate \
       wine "$(windows_path "$bin/corvexdemo_script_test.exe")" "--gtest_filter=$filter" </dev/null >"$output" 2>&1; then
    cat "$output"
    fail "script tests: $name"
  else
    say "$(grep -E '^\[  PASSED  \]' "$output") ($((SECONDS - started)) s)"
  fi
  restart_server
}

# The surrogates never end by themselves: the prefix's server is ended (its
# registry is kept) and started again, so that the next step starts without
# one. The first program of a new server starts Wine's background services,
# which keep the output they inherit open: they get none.
restart_server() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  wineserver -p >/dev/null 2>&1 </dev/null
  wine cmd /c exit >/dev/null 2>&1 </dev/null
}

say "only the 32-bit component registered"
regsvr 32
appid_key || fail "the 32-bit component wrote no AppID key with a DllSurrogate value"
appid_named_in_view 32 || fail "the 32-bit view's class names no AppID"
appid_named_in_view 64 && fail "the 32-bit component wrote into the 64-bit view's class"
scripts 64 32 1

say "only the 64-bit component registered"
regsvr 32 /u
appid_key && fail "unregistering the only registered component left its AppID key"
regsvr 64
appid_key || fail "the 64-bit component wrote no AppID key with a DllSurrogate value"
appid_named_in_view 64 || fail "the 64-bit view's class names no AppID"
appid_named_in_view 32 && fail "the 64-bit component wrote into the 32-bit view's class"
scripts 32 64 1

say "both registered side by side: each script host loads its own in process"
regsvr 32
scripts 64 64 0
scripts 32 32 0

# Once every script test has run through the surrogate both ways, the
# steps that follow show that each stays reachable with the demonstration
# script, the arrays and where the component ran.
reachable='ScriptTest.DemoVbs:ScriptTest.Arrays:ScriptTest.ComponentRanWhereExpected'

say "the 32-bit component unregistered, the 64-bit one stays"
regsvr 32 /u
appid_key || fail "unregistering the 32-bit component took the AppID key the 64-bit one still needs"
scripts 64 64 0
scripts 32 64 1 "$reachable"

say "the 32-bit component registered again, the 64-bit one unregistered"
regsvr 32
regsvr 64 /u
appid_named_in_view 64 && fail "unregistering left the 64-bit view's class"
scripts 32 32 0
scripts 64 32 1 "$reachable"

regsvr 32 /u
appid_key && fail "unregistering the last component left its AppID key"
if [ "$failures" -eq 0 ]; then
  say "across bitness: every step passed"
else
  say "across bitness: $failures failures"
  exit 1
fi
