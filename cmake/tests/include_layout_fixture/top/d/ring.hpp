#include "top/e/ring.hpp"
