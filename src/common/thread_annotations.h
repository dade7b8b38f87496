#pragma once

#include <mutex>

// Which mutex guards which member, said so that clang's -Wthread-safety can check it:
// the test command compiles every file that uses these with that warning as an error.
// Other compilers see plain members.
#if defined(__clang__)
#define VEXA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VEXA_THREAD_ANNOTATION(x)
#endif

#define VEXA_CAPABILITY(x) VEXA_THREAD_ANNOTATION(capability(x))
#define VEXA_SCOPED_CAPABILITY VEXA_THREAD_ANNOTATION(scoped_lockable)
#define VEXA_GUARDED_BY(x) VEXA_THREAD_ANNOTATION(guarded_by(x))
#define VEXA_PT_GUARDED_BY(x) VEXA_THREAD_ANNOTATION(pt_guarded_by(x))
#define VEXA_REQUIRES(...) VEXA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define VEXA_EXCLUDES(...) VEXA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define VEXA_ACQUIRE(...) VEXA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define VEXA_RELEASE(...) VEXA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define VEXA_TRY_ACQUIRE(...) VEXA_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))

namespace vexa {

// A std::mutex the analysis knows as a capability. It is a BasicLockable, so
// std::condition_variable_any waits on it.
class VEXA_CAPABILITY("mutex") Mutex {
 public:
  void lock() VEXA_ACQUIRE() { mutex_.lock(); }
  void unlock() VEXA_RELEASE() { mutex_.unlock(); }
  bool try_lock() VEXA_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for its scope.
class VEXA_SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) VEXA_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() VEXA_RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace vexa
