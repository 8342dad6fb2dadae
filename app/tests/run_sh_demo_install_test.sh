#!/usr/bin/env bash
# run.sh installs the demo show once: a later start keeps a change log saved there, and
# a build whose show data differs installs its show and still keeps that log.
#
#   run_sh_demo_install_test.sh RUN_SH DEMO_SHOW_FOLDER SCRATCH
set -euo pipefail
run_sh=$1
demo=$2
scratch=$3
rm -rf "$scratch"
mkdir -p "$scratch"
# shellcheck source=/dev/null
source "$run_sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
folder="$scratch/data/velora/harbour_lights"
showdata=$(basename "$(ls "$demo"/*.showdata | head -n 1)")
saved="$folder/Qarn_Demo_Company-Harbour_Lights-1.1.logdata"

install_demo_once "$scratch/data" "$demo" >/dev/null
[ -f "$folder/$showdata" ] || fail "the first start installs no show"
[ -f "$scratch/data/velora/current_show.json" ] || fail "the first start names no current show"

echo "saved edits" >"$saved"
install_demo_once "$scratch/data" "$demo" >/dev/null
[ "$(cat "$saved" 2>/dev/null)" = "saved edits" ] || fail "a second start lost the saved log"

echo "an older build" >>"$folder/$showdata"
install_demo_once "$scratch/data" "$demo" >/dev/null
cmp -s "$demo/$showdata" "$folder/$showdata" || fail "another build's show data stays"
[ "$(cat "$saved" 2>/dev/null)" = "saved edits" ] || fail "installing this build's show lost the saved log"

rm -rf "$scratch"
echo "PASS"
