#!/usr/bin/env bash
# run.sh installs the demo show once, with the show builder's install: a later start
# keeps a change log saved there, and a build whose show data differs (a rebuild, with
# a fresh show key) installs its show and keeps that log readable, the files the
# program keeps beside the mix and a recovery copy of unsaved edits readable. The
# rebuild's install is killed at one step after another first: the show folder holds
# one whole show each time, and the next install finishes and leaves nothing behind.
#
#   run_sh_demo_install_test.sh RUN_SH DEMO_SHOW_FOLDER SCRATCH QARN_SHOWBUILD QARN_LOGPRINT
set -euo pipefail
run_sh=$1
demo=$2
scratch=$3
builder=$4
logprint=$5
rm -rf "$scratch"
mkdir -p "$scratch"
# shellcheck source=/dev/null
source "$run_sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
folder="$scratch/data/velora/harbour_lights"
record="$scratch/data/velora/current_show.json"
showdata=$(basename "$(ls "$demo"/*.showdata | head -n 1)")
saved="$folder/Qarn_Demo_Company-Harbour_Lights-1.1.logdata"

install_demo_once "$scratch/data" "$demo" "$builder" >/dev/null
[ -f "$folder/$showdata" ] || fail "the first start installs no show"
grep -q '"showFolder": "harbour_lights"' "$record" || fail "the record names no demo folder"
grep -q '"showName": "Harbour Lights"' "$record" || fail "the record names no demo show"
grep -q '"customerName": "Qarn Demo Company"' "$record" || fail "the record names no demo company"

# A saved change log: the demo's own log under the next version's name.
cp "$folder/Qarn_Demo_Company-Harbour_Lights-1.0.logdata" "$saved"
before=$(cksum <"$saved")
install_demo_once "$scratch/data" "$demo" "$builder" >/dev/null
[ "$(cksum <"$saved" 2>/dev/null)" = "$before" ] || fail "a second start changed the saved log"

# What the program keeps in the show folder beside the mix.
for kept in mixersettings.unreadable mixersettings.unmatched outputpathdevices.json; do
  echo "kept: $kept" >"$folder/$kept"
done

# Unsaved edits the program kept when it was told to end: enciphered with the show key.
copy="$scratch/data/velora/harbour_lights-unsaved-20260101-120000.recovery"
cp "$saved" "$copy"

# Another build of the demo: the same sources, a fresh key.
"$builder" build "$(dirname "$demo")/sources/show.json" "$scratch/rebuilt" --encipher >/dev/null
step=1
while true; do
  set +e
  QARN_SHOWBUILD_INSTALL_STEP="$step:KILL" "$builder" install "$scratch/rebuilt" "$scratch/data" >/dev/null 2>&1
  code=$?
  set -e
  [ "$code" = 0 ] && break
  [ "$code" = 137 ] || fail "the install killed at step $step ended with $code"
  cmp -s "$demo/$showdata" "$folder/$showdata" || cmp -s "$scratch/rebuilt/$showdata" "$folder/$showdata" ||
    fail "killed at step $step, the install left no whole show in $folder"
  step=$((step + 1))
done
[ "$step" -gt 10 ] || fail "the install had only $step steps to be killed at"
install_demo_once "$scratch/data" "$scratch/rebuilt" "$builder" >/dev/null
cmp -s "$scratch/rebuilt/$showdata" "$folder/$showdata" || fail "another build's show data stays"
[ -f "$saved" ] || fail "installing another build lost the saved log"
"$logprint" "$saved" >/dev/null || fail "the saved log cannot be read with the new build's key"
for kept in mixersettings.unreadable mixersettings.unmatched outputpathdevices.json; do
  [ "$(cat "$folder/$kept" 2>/dev/null)" = "kept: $kept" ] || fail "installing another build lost $kept"
done

# Restore reads the recovery copy with the installed show's key.
mkdir -p "$scratch/peek"
cp -p "$folder/showkey.json" "$scratch/peek/"
cp "$copy" "$scratch/peek/Copy-9.9.logdata"
"$logprint" "$scratch/peek/Copy-9.9.logdata" >/dev/null || fail "the recovery copy cannot be read with the new key"
left=$(ls -A "$scratch/data/velora" | tr '\n' ' ')
[ "$left" = "current_show.json harbour_lights harbour_lights-unsaved-20260101-120000.recovery " ] ||
  fail "the data folder holds: $left"

rm -rf "$scratch"
echo "PASS"
