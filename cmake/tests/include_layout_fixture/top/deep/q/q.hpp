#include "top/deep/p/p.hpp"
