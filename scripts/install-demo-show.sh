#!/usr/bin/env bash
# Installs the demo show as the current show of a data folder:
#
#   scripts/install-demo-show.sh DATA_HOME DEMO_SHOW_FOLDER
#
# DATA_HOME is what the program sees as XDG_DATA_HOME; the show is copied to
# DATA_HOME/velora/harbour_lights and DATA_HOME/velora/current_show.json names it. The
# record is written to a temporary file and renamed, so a reader never sees half of it.
set -euo pipefail

if [ $# -ne 2 ]; then
  sed -n '2,8p' "$0" >&2
  exit 2
fi
data_home=$1
demo=$2
if ! ls "$demo"/*.showdata >/dev/null 2>&1; then
  echo "install-demo-show: $demo holds no show (build the target demo_show first)" >&2
  exit 1
fi

product="$data_home/velora"
folder=harbour_lights
mkdir -p "$product"
rm -rf "$product/$folder.new"
cp -R "$demo" "$product/$folder.new"
rm -rf "$product/$folder"
mv "$product/$folder.new" "$product/$folder"

tmp=$(mktemp "$product/.current_show.json.XXXXXX")
cat >"$tmp" <<JSON
{
    "showFolder": "$folder",
    "showName": "Harbour Lights",
    "customerName": "Qarn Demo Company",
    "serverBaseUrl": ""
}
JSON
chmod 0644 "$tmp"
mv "$tmp" "$product/current_show.json"
