#include <imgui_internal.h>
