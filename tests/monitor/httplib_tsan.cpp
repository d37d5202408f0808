// cpp-httplib comes as a library built without ThreadSanitizer: its server threads hand work to
// each other through synchronisation the sanitizer cannot see, so the memory functions the library
// calls are reported as races. Only calls made from inside that library are left out; races in
// this project's code, also on buffers the library fills, are still reported.
extern "C" const char* __tsan_default_suppressions() { return "called_from_lib:libcpp-httplib.so\n"; }
