#pragma once

// Clang's thread-safety attributes: each class that holds a mutex names what it guards, and
// a clang build (-Wthread-safety) checks every access. Other compilers read them as nothing.
#if defined(__clang__)
#define TAVREN_THREAD_ANNOTATION_(x) __attribute__((x))
#else
#define TAVREN_THREAD_ANNOTATION_(x)
#endif

#define TAVREN_CAPABILITY(name) TAVREN_THREAD_ANNOTATION_(capability(name))
#define TAVREN_SCOPED_CAPABILITY TAVREN_THREAD_ANNOTATION_(scoped_lockable)
#define TAVREN_GUARDED_BY(mutex) TAVREN_THREAD_ANNOTATION_(guarded_by(mutex))
#define TAVREN_PT_GUARDED_BY(mutex) TAVREN_THREAD_ANNOTATION_(pt_guarded_by(mutex))
#define TAVREN_REQUIRES(...) TAVREN_THREAD_ANNOTATION_(requires_capability(__VA_ARGS__))
#define TAVREN_ACQUIRE(...) TAVREN_THREAD_ANNOTATION_(acquire_capability(__VA_ARGS__))
#define TAVREN_RELEASE(...) TAVREN_THREAD_ANNOTATION_(release_capability(__VA_ARGS__))
#define TAVREN_TRY_ACQUIRE(...) TAVREN_THREAD_ANNOTATION_(try_acquire_capability(__VA_ARGS__))
#define TAVREN_EXCLUDES(...) TAVREN_THREAD_ANNOTATION_(locks_excluded(__VA_ARGS__))
#define TAVREN_RETURN_CAPABILITY(mutex) TAVREN_THREAD_ANNOTATION_(lock_returned(mutex))
