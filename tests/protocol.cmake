# Request frames and the local image: golden frame bytes worked out by hand,
# the device address map, clipping, and the image transfers.
fx_unit_test(test_protocol
  test_frames.cpp
  test_frames_read.cpp
  test_frames_write.cpp
  test_image.cpp
)
