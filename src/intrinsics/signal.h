#pragma once

#include "zorbelrt/intrinsics.h"
