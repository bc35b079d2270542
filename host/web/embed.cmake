# SPDX-License-Identifier: MIT
# Writes OUT, a source that holds the web view's files as byte arrays.
# ASSETS: entries "URL|TYPE|FILE" separated by "!".
string(REPLACE "!" ";" entries "${ASSETS}")
set(arrays "")
set(table "")
set(n 0)
foreach(entry IN LISTS entries)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 url)
  list(GET fields 1 type)
  string(REPLACE "," "; " type "${type}")
  list(GET fields 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" chars)
  math(EXPR size "${chars} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND arrays "const unsigned char kAsset${n}[] = {${bytes}0};\n")
  string(APPEND table "        {\"${url}\", \"${type}\", kAsset${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from the web view's files; edit those instead.
#include \"host/web/webassets.h\"

namespace fxhost {
namespace {
${arrays}}  // namespace

const std::vector<WebAsset> &WebAssets()
{
    static const std::vector<WebAsset> assets {
${table}    };
    return assets;
}

}  // namespace fxhost
")
file(RENAME "${OUT}.tmp" "${OUT}")
