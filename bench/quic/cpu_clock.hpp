#pragma once

namespace tavren::bench {

// User plus system CPU seconds.
double process_cpu_seconds();   // every thread of this process
double thread_cpu_seconds();    // the calling thread only
double children_cpu_seconds();  // children that ended and were reaped

}  // namespace tavren::bench
