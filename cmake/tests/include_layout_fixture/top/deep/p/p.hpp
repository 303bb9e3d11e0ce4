#include "top/deep/q/q.hpp"
