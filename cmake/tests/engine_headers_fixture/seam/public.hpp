#pragma once

#include <vector>

#include "seam/other.hpp"

struct vpx_codec_ctx;  // declared, not included
