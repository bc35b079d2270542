#!/bin/sh
# SPDX-License-Identifier: MIT
# Every source file says its licence in one of its first three lines, as
# "SPDX-License-Identifier: MIT" in its own comment syntax: C++, scripts,
# CMake, the web page, the dissector, the manual pages, the unit files.
# Data (tag sets, seeds, JSON, images) and prose are left out.
# Usage: check_spdx.sh SOURCE_DIR
src=${1:?source directory}
status=0
files=$(cd "$src" && find . \( -path ./build -o -path './build-*' -o -path ./.git \
          -o -path '*/node_modules' -o -path ./tests/fuzz/seeds \) -prune -o -type f \( \
          -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.js' -o -name '*.css' \
          -o -name '*.html' -o -name '*.lua' -o -name '*.sh' -o -name '*.cmake' -o -name '*.py' \
          -o -name CMakeLists.txt -o -name '*.1' -o -name '*.service' -o -name '*.rules' \
          -o -name '*.conf' -o -name '*.in' -o -path './scripts/*' -o -path './.ci/*' \) \
          ! -name copyright.in -print)
for f in $files; do
  head -n 3 "$src/$f" | grep -q 'SPDX-License-Identifier: MIT' \
    || { echo "$f: no SPDX-License-Identifier line"; status=1; }
done
exit $status
