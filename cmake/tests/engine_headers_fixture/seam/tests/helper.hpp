#pragma once

#include <SDL.h>

#include "seam/native/engine.hpp"
