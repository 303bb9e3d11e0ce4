#include "top/d/ring.hpp"
