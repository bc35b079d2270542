#!/bin/sh
# SPDX-License-Identifier: MIT
# The release is stated once, in CMakeLists.txt (the project's VERSION and
# FX_RELEASE_DATE); everything that names it must agree: the newest release
# of CHANGELOG.md ("## VERSION (DATE)", below an "Unreleased" section if
# there is one), the Debian changelog's newest entry and its date, and the
# manual pages' headers.
# Usage: check_release.sh SOURCE_DIR VERSION DATE   (DATE as YYYY-MM-DD)
src=${1:?source directory}
version=${2:?version}
date=${3:?release date}
status=0
fail() { echo "$*"; status=1; }

released=$(grep '^## ' "$src/CHANGELOG.md" | grep -v '^## Unreleased$' | head -n 1)
[ "$released" = "## $version ($date)" ] \
  || fail "CHANGELOG.md: the newest release is '$released', not '## $version ($date)'"

first=$(head -n 1 "$src/packaging/changelog")
case $first in
  "fx3u-fx3g ($version) "*) ;;
  *) fail "packaging/changelog: the newest entry is '$first', not version $version" ;;
esac
signed=$(grep -m 1 '^ -- ' "$src/packaging/changelog" | sed 's/.*>  //')
[ "$(date -u -d "$signed" +%F 2>/dev/null)" = "$date" ] \
  || fail "packaging/changelog: the newest entry is dated '$signed', not $date"

for page in "$src"/packaging/man/*.1; do
  header=$(grep -m 1 '^\.TH ' "$page")
  case $header in
    ".TH "*" \"$date\" \"fx3u-fx3g $version\" "*) ;;
    *) fail "$(basename "$page"): '$header' does not name $date and fx3u-fx3g $version" ;;
  esac
done
exit $status
