#include "top/shared/types.hpp"
