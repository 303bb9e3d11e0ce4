#include "base/value.hpp"
