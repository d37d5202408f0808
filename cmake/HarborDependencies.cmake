# Every outside library comes from Debian packages installed by scripts/setup.sh.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(Freetype REQUIRED)
find_package(RapidJSON REQUIRED)
find_package(CLI11 CONFIG REQUIRED)
find_package(utf8cpp CONFIG REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.4)
pkg_check_modules(SQLCIPHER REQUIRED IMPORTED_TARGET sqlcipher)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The desktop window (harbor run --window); only src/desktop links it.
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
# Debian ships cpp-httplib as a compiled library, not header-only.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
# The boot benchmark runs on the tests' sample backend, which reports through GoogleTest.
if(HARBOR_TESTS OR HARBOR_BENCH)
  find_package(GTest REQUIRED)
endif()
if(HARBOR_BENCH)
  find_package(benchmark REQUIRED)
endif()

add_library(harbor_rapidjson INTERFACE)
target_include_directories(harbor_rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIRS})
target_compile_definitions(harbor_rapidjson INTERFACE RAPIDJSON_HAS_STDSTRING=1)
