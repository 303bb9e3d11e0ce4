#include "top/b/two.hpp"
#include "top/shared/types.hpp"
