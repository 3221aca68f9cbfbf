// Default ThreadSanitizer settings of the test programs (linked into each one
// as an object file, so that the sanitizer runtime finds them; options given
// in TSAN_OPTIONS still take precedence).
//
// Qt 5's own threads (the test library's watchdog, QThread::wait) synchronise
// through futexes inside the uninstrumented Qt libraries, which the sanitizer
// cannot see, so it reports races between Qt's own accesses. Accesses made
// from uninstrumented libraries are therefore not checked; every access made
// by the launcher's code and the tests still is.

#if defined(__SANITIZE_THREAD__)
#define ND_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ND_TSAN 1
#endif
#endif

#ifdef ND_TSAN
extern "C" const char *__tsan_default_options()
{
    return "ignore_noninstrumented_modules=1";
}
#endif
