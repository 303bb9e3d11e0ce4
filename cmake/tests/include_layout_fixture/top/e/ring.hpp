#include "top/c/ring.hpp"
