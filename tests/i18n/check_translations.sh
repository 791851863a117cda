#!/usr/bin/env bash
# Fails when the program shows a text the English file lacks or leaves unfinished. lupdate runs
# over the sources into a scratch copy of the file (the committed one is not touched); the copy
# must have nothing unfinished and be the committed file exactly.
# Usage: check_translations.sh LUPDATE GENERATE_PROJECT_SCRIPT PROJECT_CMAKE TS_FILE
set -euo pipefail
lupdate=$1 generate=$2 project_in=$3 ts=$4
scratch=$(mktemp -d -t yemaro-i18n.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The build's own lupdate project (sources and include paths), pointed at the scratch copy.
cmake -DIN_FILE="$project_in" -DOUT_FILE="$scratch/project.json" -P "$generate"
cp "$ts" "$scratch/yemaro_en.ts"
sed -i "s|\"$ts\"|\"$scratch/yemaro_en.ts\"|" "$scratch/project.json"
grep -q "$scratch/yemaro_en.ts" "$scratch/project.json"
"$lupdate" -project "$scratch/project.json" -no-obsolete -locations none -silent

status=0
if grep -q 'type="unfinished"' "$scratch/yemaro_en.ts"; then
  echo "Texts without English (translate them in $ts):"
  grep -B3 'type="unfinished"' "$scratch/yemaro_en.ts" | grep -E '<name>|<source>' | sed 's/^ */  /'
  status=1
fi
if ! cmp -s "$ts" "$scratch/yemaro_en.ts"; then
  echo "The English file is not up to date with the sources; run"
  echo "  cmake --build --preset devnet --target update_translations"
  echo "translate what it marks unfinished, and commit the file. The difference:"
  diff -u "$ts" "$scratch/yemaro_en.ts" | head -60 || true
  status=1
fi
[ "$status" -eq 0 ] && echo "every text has its English"
exit "$status"
