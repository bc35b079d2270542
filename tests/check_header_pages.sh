#!/bin/sh
# SPDX-License-Identifier: MIT
# Every export's page in the header has the same headings, so that a host's
# developer finds each answer in one place: Returns, Errors and Threads, and
# Callback for the exports that can call the host back.
# Usage: check_header_pages.sh HEADER
set -eu
awk '
  /^\/\// { page = page "\n" $0; next }
  /^FXDRIVER_EXPORT/ {
    name = $0
    sub(/\(.*/, "", name); sub(/.*[ *]/, "", name)
    n++
    for (h = 1; h <= 3; h++) {
      split("Returns: Errors: Threads:", want, " ")
      if (index(page, "// " want[h]) == 0) { print name ": no " want[h]; bad = 1 }
    }
    if ((name == "ComCommunication" || name == "DataCom" || name == "AddListOnceReadVar") \
        && index(page, "// Callback:") == 0) { print name ": no Callback:"; bad = 1 }
    page = ""
    next
  }
  { page = "" }
  END {
    if (n != 14) { print "found " n " exports instead of 14"; bad = 1 }
    exit bad
  }
' "$1"
