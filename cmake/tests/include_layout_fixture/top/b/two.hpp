#pragma once
#include "top/shared/types.hpp"
