// Must not compile: a game variable the field table does not describe.
// CTest runs the compiler on it and looks for the check's own message.
#include "core/game_fields.h"
#include "support/game_vars_plus_one.h"

static_assert(kirruvat::core::CheckFieldTable<kirruvat::testing::GameVariablesPlusOne>());
