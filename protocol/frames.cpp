#include "protocol/builders.h"
