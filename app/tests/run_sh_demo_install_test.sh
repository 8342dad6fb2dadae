#!/usr/bin/env bash
# run.sh installs the demo show once, with the show builder's install: a later start
# keeps a change log saved there, and a build whose show data differs (a rebuild, with
# a fresh show key) installs its show and keeps that log readable and the files the
# program keeps beside the mix.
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

# Another build of the demo: the same sources, a fresh key.
"$builder" build "$(dirname "$demo")/sources/show.json" "$scratch/rebuilt" --encipher >/dev/null
install_demo_once "$scratch/data" "$scratch/rebuilt" "$builder" >/dev/null
cmp -s "$scratch/rebuilt/$showdata" "$folder/$showdata" || fail "another build's show data stays"
[ -f "$saved" ] || fail "installing another build lost the saved log"
"$logprint" "$saved" >/dev/null || fail "the saved log cannot be read with the new build's key"
for kept in mixersettings.unreadable mixersettings.unmatched outputpathdevices.json; do
  [ "$(cat "$folder/$kept" 2>/dev/null)" = "kept: $kept" ] || fail "installing another build lost $kept"
done

rm -rf "$scratch"
echo "PASS"
