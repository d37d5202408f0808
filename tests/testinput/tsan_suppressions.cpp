// ThreadSanitizer: Debian's cpp-httplib is compiled without instrumentation, so the sanitizer cannot
// see its thread pool's locking and would report the memory the loopback servers pass between
// their own threads.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
