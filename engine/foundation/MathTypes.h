#pragma once
// The engine's small math values in one include.

#include "foundation/Colour.h"
#include "foundation/Rect.h"
#include "foundation/Vector2.h"
#include "foundation/Vector3.h"
