# Standalone Asio is header-only. Expose only its own headers: putting the
# host's whole /usr/include on the MinGW include path would mix in glibc headers.
set(_asio_dir "${CMAKE_BINARY_DIR}/asio-include")
file(MAKE_DIRECTORY "${_asio_dir}")
if(NOT EXISTS "/usr/include/asio.hpp")
  message(FATAL_ERROR "Asio not found: run scripts/setup.sh (Debian package libasio-dev)")
endif()
file(CREATE_LINK /usr/include/asio "${_asio_dir}/asio" SYMBOLIC)
file(CREATE_LINK /usr/include/asio.hpp "${_asio_dir}/asio.hpp" SYMBOLIC)

add_library(zorvent_asio INTERFACE)
target_include_directories(zorvent_asio SYSTEM INTERFACE "${_asio_dir}")
target_compile_definitions(zorvent_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
if(WIN32)
  target_link_libraries(zorvent_asio INTERFACE ws2_32 mswsock)
else()
  find_package(Threads REQUIRED)
  target_link_libraries(zorvent_asio INTERFACE Threads::Threads)
endif()
