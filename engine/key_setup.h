#pragma once
// Turns a text key into the three schedules of a triple key.
#include <string_view>

#include "engine/triple_des.h"

// The key text is read up to its first zero byte (or the end of the view); at most 48 characters
// count, longer keys are cut there.
TripleDesKey DeriveTripleDesKeys(std::string_view keyText);
