# SPDX-License-Identifier: MIT
fx_unit_test(test_address
  test_address_convert.cpp
  test_address_validate.cpp
  test_address_multicopy.cpp
  test_address_translate.cpp
)
