#include "top/a/one.hpp"
