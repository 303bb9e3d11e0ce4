#include "seam/public.hpp"

#include <vpx/vpx_decoder.h>

#include "seam/native/engine.hpp"
