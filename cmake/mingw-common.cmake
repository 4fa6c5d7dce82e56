# The posix-thread flavour of mingw-w64 g++, named explicitly so that the
# choice does not depend on which alternative the machine has selected.
set(CMAKE_C_COMPILER ${RUMEL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RUMEL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${RUMEL_MINGW}-windres)
set(CMAKE_OBJDUMP ${RUMEL_MINGW}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${RUMEL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
