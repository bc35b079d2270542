# The exchange loop: scheduler, reply handling, decoding, value access and
# read-list rebuilding, driven through the exports with hand-made replies.
fx_unit_test(test_exchange
  test_scheduler.cpp
  test_replies.cpp
  test_decode.cpp
  test_rebuild.cpp
)
