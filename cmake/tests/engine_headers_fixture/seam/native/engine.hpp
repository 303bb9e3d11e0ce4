#pragma once

#include <vpx/vpx_decoder.h>
