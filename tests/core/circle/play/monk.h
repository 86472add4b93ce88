// Half of a circle between two rooms, for the include graph's check.
#pragma once

#include "screens/hud.h"
