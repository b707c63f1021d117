# Hardening of the kind a distribution package gets: fortified C library
# calls, stack protector and stack clash protection, control-flow protection,
# a position-independent executable, and relocations made read-only before
# the program starts (-z relro -z now).
#
# Every build type but Debug gets these, with g++ and with clang.  The
# sanitizer and fuzz builds do not: AddressSanitizer replaces the C library
# calls that _FORTIFY_SOURCE checks, and the two get in each other's way.
# -DMORVELT_HARDEN=OFF leaves them out altogether.

option(MORVELT_HARDEN "Hardened release builds (fortify, stack protector, PIE, RELRO)" ON)

if(MORVELT_HARDEN AND NOT MORVELT_SANITIZE AND NOT MORVELT_FUZZ
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  include(CheckCXXCompilerFlag)
  include(CheckCXXSourceCompiles)
  include(CheckLinkerFlag)
  include(CheckPIESupported)

  check_pie_supported(OUTPUT_VARIABLE morvelt_pie_output LANGUAGES CXX)
  if(CMAKE_CXX_LINK_PIE_SUPPORTED)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  else()
    message(WARNING "hardening: no PIE with this toolchain: ${morvelt_pie_output}")
  endif()

  # Level 3 where the C library and the compiler support it (glibc 2.34 and
  # g++ 12 or clang 9 on); glibc warns that it falls back to 2 otherwise.
  # Fortification needs optimization, so it goes only where the build type
  # optimizes.  Any _FORTIFY_SOURCE the compiler or CXXFLAGS set already is
  # dropped first, so that the two definitions do not clash.
  set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Werror")
  check_cxx_source_compiles("#include <string.h>
    int main() { return 0; }" MORVELT_HAVE_FORTIFY3)
  unset(CMAKE_REQUIRED_FLAGS)
  if(MORVELT_HAVE_FORTIFY3)
    set(morvelt_fortify 3)
  else()
    set(morvelt_fortify 2)
  endif()
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${morvelt_fortify}>")

  set(morvelt_hardening_flags)
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "MORVELT_HAVE${flag}" var)
    check_cxx_compiler_flag(${flag} ${var})
    if(${var})
      list(APPEND morvelt_hardening_flags ${flag})
    endif()
  endforeach()
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${morvelt_hardening_flags}>")

  check_linker_flag(CXX "LINKER:-z,relro,-z,now" MORVELT_HAVE_RELRO_NOW)
  if(MORVELT_HAVE_RELRO_NOW)
    add_link_options("$<$<NOT:$<CONFIG:Debug>>:LINKER:-z,relro,-z,now>")
  endif()
endif()
