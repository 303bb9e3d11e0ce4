#pragma once

#include "seam/native/engine.hpp"
