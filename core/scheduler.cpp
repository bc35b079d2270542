#include "core/driver.h"
extern "C" FrameInfo *ComCommunication() { return nullptr; }
