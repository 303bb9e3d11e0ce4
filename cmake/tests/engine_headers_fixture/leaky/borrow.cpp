#include "seam/native/engine.hpp"
