#pragma once
// Clang thread-safety annotations. Under clang with -Wthread-safety the compiler checks that a
// field marked VELVANE_GUARDED_BY(x) is touched only while x is held: a Mutex locked, or a
// TaskQueue whose RUN_ON check ran earlier in the same function. Other compilers see nothing.

#if defined(__clang__)
#define VELVANE_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VELVANE_THREAD_ANNOTATION(x)
#endif

#define VELVANE_CAPABILITY(name) VELVANE_THREAD_ANNOTATION(capability(name))
#define VELVANE_SCOPED_CAPABILITY VELVANE_THREAD_ANNOTATION(scoped_lockable)
#define VELVANE_GUARDED_BY(x) VELVANE_THREAD_ANNOTATION(guarded_by(x))
#define VELVANE_PT_GUARDED_BY(x) VELVANE_THREAD_ANNOTATION(pt_guarded_by(x))
#define VELVANE_REQUIRES(...) VELVANE_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VELVANE_REQUIRES_SHARED(...) VELVANE_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define VELVANE_ACQUIRE(...) VELVANE_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VELVANE_ACQUIRE_SHARED(...) VELVANE_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define VELVANE_RELEASE(...) VELVANE_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VELVANE_RELEASE_SHARED(...) VELVANE_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define VELVANE_RELEASE_GENERIC(...) VELVANE_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define VELVANE_TRY_ACQUIRE(...) VELVANE_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define VELVANE_EXCLUDES(...) VELVANE_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VELVANE_ASSERT_CAPABILITY(x) VELVANE_THREAD_ANNOTATION(assert_capability(x))
#define VELVANE_RETURN_CAPABILITY(x) VELVANE_THREAD_ANNOTATION(lock_returned(x))
#define VELVANE_NO_THREAD_SAFETY_ANALYSIS VELVANE_THREAD_ANNOTATION(no_thread_safety_analysis)
