# The DOS build's toolchain: the host's g++ making 16-bit x86 code (-m16) for
# a 386 without any library, through toolchain/as, linked by link.ld into
# an MZ .EXE. Needs g++-multilib for the 32-bit C++ headers.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
if(NOT CMAKE_CXX_COMPILER)
  set(CMAKE_CXX_COMPILER g++)
endif()
set(CMAKE_ASM_COMPILER ${CMAKE_CXX_COMPILER})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(INTRO_DOS_FLAGS
  -m16 -march=i386 -mgeneral-regs-only -ffreestanding -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-pie -fno-pic -fno-stack-protector
  -fcf-protection=none -fno-threadsafe-statics -mpreferred-stack-boundary=2
  -ffunction-sections -fdata-sections -fno-tree-loop-distribute-patterns
  -B${CMAKE_CURRENT_LIST_DIR}/toolchain/)
list(JOIN INTRO_DOS_FLAGS " " INTRO_DOS_FLAGS)
set(CMAKE_CXX_FLAGS_INIT "${INTRO_DOS_FLAGS}")
set(INTRO_DOS_ASM_FLAGS "-m16")
set(CMAKE_ASM_FLAGS_INIT "${INTRO_DOS_ASM_FLAGS}")
