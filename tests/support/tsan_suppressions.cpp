// ThreadSanitizer: Debian's cpp-httplib is a compiled, uninstrumented library; its thread pool's
// synchronisation is invisible to the sanitizer, which then reports the test server's own memory.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
