/*
 * Runs the viewer window on a locally made demo source, giving the source and the window the same
 * size.
 */
#include "client/window/app/demo_window.hpp"

#include "client/window/app/viewer_window_run.hpp"
#include "client/window/demo/demo_source.hpp"

namespace tavren::client {

Status run_demo_window(uint32_t width, uint32_t height) {
  ViewerAppSetup setup;
  setup.title = "Tavren (demo)";
  setup.width = width;
  setup.height = height;
  setup.demo = make_demo_source(width, height);
  return run_viewer_window(std::move(setup));
}

}  // namespace tavren::client
