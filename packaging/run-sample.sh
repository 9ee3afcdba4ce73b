#!/usr/bin/env bash
# Runs the sample export from the folder this package was unpacked to: writes Cfgtmp/sample.cfg
# from sample.cfg with the destination folder (line 2) and the listed data files (lines 28 on)
# made absolute paths in this folder, then starts the program with session "sample". The output
# files go to export/ and the run log to logexp.log, both here; the exit status is the program's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd -P)

mkdir -p "$here/Cfgtmp"
# The settings file keeps its CRLF line ends; empty lines and absolute paths stay as they are.
awk -v dir="$here" '
  { sub(/\r$/, "") }
  (NR == 2 || NR >= 28) && $0 != "" && substr($0, 1, 1) != "/" { $0 = dir "/" $0 }
  { printf "%s\r\n", $0 }
' "$here/sample.cfg" >"$here/Cfgtmp/sample.cfg"

status=0
"$here/priceexport" sample 2 || status=$?
echo "priceexport sample: exit status $status; log: $here/logexp.log; output files: $here/export"
exit "$status"
