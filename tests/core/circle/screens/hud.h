// The other half of the circle.
#pragma once

#include "play/monk.h"
