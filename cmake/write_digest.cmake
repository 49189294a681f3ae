# cmake -DINPUT=<file> -DOUTPUT=<inc> -P write_digest.cmake
# Writes the SHA-256 of INPUT as a C string literal; leaves OUTPUT untouched when
# the value is unchanged so that nothing recompiles needlessly.
file(SHA256 "${INPUT}" digest)
set(content "\"${digest}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${content}")
