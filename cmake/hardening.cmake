# SPDX-License-Identifier: MIT
# The usual distribution hardening, in every tree: the program parses what
# a server and a browser's callback send it, so a memory fault there should
# end it rather than be turned into code running as the user.
include(CheckCXXCompilerFlag)
include(CheckPIESupported)

# A position-independent executable, so its code moves with every start.
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

# Canaries on every frame that holds an array or takes a local's address,
# probes that keep a large frame from jumping over the stack's guard page.
add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-protector-strong>)
check_cxx_compiler_flag(-fstack-clash-protection QUORVALE_HAS_STACK_CLASH_PROTECTION)
if(QUORVALE_HAS_STACK_CLASH_PROTECTION)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fstack-clash-protection>)
endif()
# Control-flow protection (x86: indirect-branch targets and shadow-stack
# marking). The assembler files ask for it too: they include <cet.h>, which
# marks them only where the compiler says it is on, and a single file
# without the mark would drop it from the whole program.
check_cxx_compiler_flag(-fcf-protection QUORVALE_HAS_CF_PROTECTION)
if(QUORVALE_HAS_CF_PROTECTION)
  add_compile_options(-fcf-protection)
endif()

# Checked string and memory functions where the compiler knows an object's
# size. Only where optimised: without optimisation it knows no sizes and the
# C library warns. Not under the sanitizers: their checks of every access
# are stronger, and the checked functions would run past their interceptors.
if(NOT QUORVALE_SANITIZE)
  set(optimised $<AND:$<COMPILE_LANGUAGE:C,CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>)
  add_compile_options($<${optimised}:-U_FORTIFY_SOURCE> $<${optimised}:-D_FORTIFY_SOURCE=3>)
endif()

# Relocations resolved at start and their tables made read-only before main.
add_link_options(LINKER:-z,relro LINKER:-z,now)
