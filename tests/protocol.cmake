# SPDX-License-Identifier: MIT
# Request frames, replies on their own bytes and the local image: golden
# frame bytes worked out by hand, the device address map, clipping, the
# reply form and decoders, and the image transfers.
fx_unit_test(test_protocol
  test_frames.cpp
  test_frames_read.cpp
  test_frames_write.cpp
  test_reply_bytes.cpp
  test_image.cpp
)
