#pragma once

#include "env/log.hpp"

namespace tavren::log {

// The filter the programs start with: `TAVREN_LOG` when it parses, else the older
// `VESK_LOG` when it parses, else "info". Read straight from the process environment.
Filter filter_from_environment();

// Colour on standard output unless `NO_COLOR` is set to a non-empty value.
bool colour_from_environment();

}  // namespace tavren::log
