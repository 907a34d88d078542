#!/usr/bin/env bash
# Sets up what is missing, builds every deliverable and what dist/ holds
# (no test program) for 32-bit and for 64-bit Windows, installs the runnable
# results into dist/ and dist/x64/ and shows them at work under Wine, step by
# step, each step with its result.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
setup
build dist
install_dist
x64 build dist
# The 64-bit files into dist/x64; its import libraries join the developer
# kit in dist/sdk, and its package the 32-bit one in dist/.
x64 install_dist "Runtime:$DIST64" "HostStandIns:$DIST64" "Samples:$DIST64" "DevKit:$DIST" "Packages:$DIST"
wine_prefix
x64 wine_prefix
start_xvfb
start_wineserver
x64 start_wineserver
export WINEPATH="Z:${DIST//\//\\}"
cd "$DIST"

PASSED=0
FAILED=()
# step DESCRIPTION FUNCTION: runs one step of the demonstration and says
# how it went; the job goes on after a failed step and fails at the end.
step() {
  say "$1"
  if "$2"; then
    PASSED=$((PASSED + 1))
    printf -- '--> ok\n\n'
  else
    FAILED+=("$1")
    printf -- '--> FAILED\n\n'
  fi
}

exports() {
  local list="$BUILD/exports.txt" status=0 dlls
  wine corvexinfo.exe ./*.dll >"$list" 2>&1 || status=$?
  dlls=$(grep -c ': loaded, exports:' "$list")
  printf '%s DLLs load; the names each exports are listed in %s\n' "$dlls" "$list"
  grep 'does not load' "$list" || true
  [ "$status" -eq 0 ]
}

conversions() { wine varcon_demo.exe; }
lists() { wine varcon_lists_demo.exe; }
plugin() { wine plxrun.exe taperx.dll 5 50; }

# The launchers run in a folder of their own (removed afterwards) with an
# ini folder, so that vont can leave its hand-off file there; the command
# interpreter finds the sample zendra2.exe along WINEPATH.
launchers() {
  local folder status ok=0
  folder=$(mktemp -d "$BUILD/launchers.XXXXXX")
  mkdir "$folder/ini"
  status=0
  (cd "$folder" && wine "$DIST/vont.exe" extra arguments) || status=$?
  printf 'vont ended with %s (0: the hand-off file was there and is deleted again)\n' "$status"
  [ "$status" -eq 0 ] && [ ! -e "$folder/ini/zendra.txt" ] || ok=1
  status=0
  (cd "$folder" && ZENDRA2_STATUS=3 wine "$DIST/zendra.exe") || status=$?
  printf 'zendra ended with %s, the status of zendra2.exe (ZENDRA2_STATUS=3)\n' "$status"
  [ "$status" -eq 3 ] || ok=1
  rm -rf "$folder"
  return "$ok"
}

# demo_script LOADER FOLDER OUTPUT: demo.vbs in the script host that LOADER
# starts (wine: the 32-bit one), from FOLDER, its output sent to the file
# OUTPUT (a surrogate that serves it would hold a pipe open) and then
# printed. The script host reports no script error: a run that stopped
# early lacks the summary line.
demo_script() {
  (cd "$2" && "$1" cscript //nologo demo.vbs) </dev/null >"$3" 2>&1
  tr -d '\r' <"$3"
  grep -q 'demo.vbs: .* calls, ' "$3" || { echo "demo.vbs stopped before its end"; return 1; }
}

component() {
  wine regsvr32 /s "$(winepath -w "$DIST/corvexdemo.dll")" || { echo "regsvr32 could not register corvexdemo.dll"; return 1; }
  echo "corvexdemo.dll is registered in $WINEPREFIX"
  demo_script wine "$DIST" "$BUILD/demo.txt"
}

graphics() {
  local status=0
  wine chebplot.exe 51 60 chebplot.png 2000 || status=$?
  echo "chebplot ended with exit code $status, the number of points it plotted; its picture: $DIST/chebplot.png"
  if [ "$status" -ne 51 ]; then
    echo "chebplot should have ended with 51 (it needs an X display that answers; DISPLAY=$DISPLAY)"
    return 1
  fi
}

# ---- the 64-bit build, in the 64-bit prefix build-x64/wineprefix ----

pe32plus() {
  local f kind ok=0
  for f in vont.exe zendra.exe varcon.dll taperx.dll plv.dll corvexdemo.dll; do
    kind=$(x86_64-w64-mingw32-objdump -f "$DIST64/$f" | sed -n 's/.*file format //p')
    printf '%-16s %s\n' "$f" "$kind"
    [ "$kind" = pei-x86-64 ] || ok=1
  done
  return "$ok"
}

# regsvr BITS [/u]: registers (unregisters) the component of that build in
# the 64-bit prefix, with the regsvr32 of its bitness.
regsvr() {
  local bits=$1
  shift
  if [ "$bits" = 64 ]; then x64 "$WINE64" regsvr32 /s "$@" "$(winepath -w "$DIST64/corvexdemo.dll")"
  else x64 wine regsvr32 /s "$@" "$(winepath -w "$DIST/corvexdemo.dll")"; fi
}

component64() {
  regsvr 64 || { echo "regsvr32 could not register the 64-bit corvexdemo.dll"; return 1; }
  echo "the 64-bit corvexdemo.dll is registered in $WINEPREFIX64"
  x64 demo_script "$WINE64" "$DIST64" "$BUILD64/demo-64-64.txt"
}

# Only the 32-bit component registered: the 64-bit script host cannot load
# it and gets it from the platform's 32-bit surrogate. Afterwards both are
# registered side by side, and the prefix's server (with the surrogate,
# which never ends by itself) is ended.
surrogate() {
  local status=0
  regsvr 64 /u && regsvr 32 || { echo "regsvr32 could not register the 32-bit corvexdemo.dll"; return 1; }
  echo "only the 32-bit corvexdemo.dll is registered in $WINEPREFIX64; its output goes to $BUILD64/demo-64-32.txt:"
  x64 demo_script "$WINE64" "$DIST64" "$BUILD64/demo-64-32.txt" || status=1
  echo "(a VARIANT array's elements are 16 bytes apart above: the 32-bit component answered)"
  regsvr 64 || status=1
  x64 wineserver -k >/dev/null 2>&1 || true
  echo "both components are registered in $WINEPREFIX64 again; its server is ended"
  return "$status"
}

step "every DLL of dist/ loads under Wine and lists its exports" exports
step "varcon_demo: a host array to a VARIANT and back, and a Range written with fit-to-shape" conversions
step "varcon_lists_demo: a packed argument list, a Range of day numbers turned into dates, and the dumps of a value and a host array" lists
step "the window plug-in through the host's plug-in runner: plxrun taperx.dll 5 50" plugin
step "the launchers: vont and zendra start the sample zendra2.exe through the command interpreter" launchers
step "a sample COM component on varcon, registered in the Wine prefix and called from VBScript: demo.vbs" component
step "a compiled graphics application: a Dolph-Chebyshev window plotted in a figure, saved as a picture, closed by a timed callback" graphics
step "the 64-bit files of dist/x64 are PE32+ (x86-64)" pe32plus
step "the 64-bit script host drives the 64-bit component in process: demo.vbs in the 64-bit prefix" component64
step "the 64-bit script host drives the 32-bit component through the platform's surrogate (dllhost.exe)" surrogate

for package in "$DIST"/corvex-runtime-*.msi; do
  [ -f "$package" ] && say "installer package: $package ($(du -k "$package" | cut -f1) KB)"
done
[ -d "$DIST/sdk" ] && say "developer kit: $DIST/sdk (find_package(Corvex) with -DCorvex_DIR=$DIST/sdk/cmake)"

if [ "${#FAILED[@]}" -eq 0 ]; then
  say "all $PASSED steps passed; the runnable files are in $DIST (64-bit: $DIST64)"
else
  say "${#FAILED[@]} of $((PASSED + ${#FAILED[@]})) steps failed:"
  printf '    %s\n' "${FAILED[@]}"
  exit 1
fi
