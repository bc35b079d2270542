#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when the driver library defines a dynamic symbol outside its contract:
# the fourteen C-linkage exports and the class's constructor and destructor.
set -eu
lib=$1
expected='AddListOnceReadVar
AddListReadVar
AddListWriteVar
AddrMutilCopy
AddrStringToInt
CheckAddrCorrect
ComCommunication
DataCom
FlashLocalRegister
GetRegisterData
ReCreatReadVarList
RegistCallBackFuncIntf
SetComInfo
SetRegisterData
_ZN20Mitsubishi_FX3U_FX3GC1Ev
_ZN20Mitsubishi_FX3U_FX3GC2Ev
_ZN20Mitsubishi_FX3U_FX3GD1Ev
_ZN20Mitsubishi_FX3U_FX3GD2Ev'
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /[TWDBRV]/ {print $3}' | sed 's/@.*//' | LC_ALL=C sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ from the contract:"
  printf '%s\n' "$expected" > /tmp/fx_expected.$$
  printf '%s\n' "$actual" | diff /tmp/fx_expected.$$ - || true
  rm -f /tmp/fx_expected.$$
  exit 1
fi
echo "exports: $(printf '%s\n' "$actual" | wc -l) symbols, all in the contract"
