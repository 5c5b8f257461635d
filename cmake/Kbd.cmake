# Build helpers shared by every deliverable and test of the suite.

if(CMAKE_SYSTEM_PROCESSOR STREQUAL "AMD64")
  set(KBD_ARCH x64)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "x86")
  set(KBD_ARCH x86)
else()
  message(FATAL_ERROR "Configure with one of the toolchain files in cmake/ (see CMakePresets.json)")
endif()

if(KBD_TESTS AND NOT KBD_ARCH STREQUAL "x64")
  message(FATAL_ERROR "The test suite runs under 64-bit Wine: build it for x86-64")
endif()

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
set(CMAKE_STATIC_LIBRARY_PREFIX "lib")

# Windows 8, wide entry points and wide platform calls everywhere.
add_compile_definitions(UNICODE _UNICODE _WIN32_WINNT=0x0602 WINVER=0x0602 NTDDI_VERSION=0x06020000)
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "" FORCE)
endif()
# Headers shared by the whole suite (the handle owners, the system-folder loader).
include_directories(${CMAKE_SOURCE_DIR}/common/include)
# The C++ run-time, libgcc and winpthread are linked in; the C run-time is
# Windows' own msvcrt.dll. So only Windows DLLs are imported.
add_link_options(-static -static-libgcc -static-libstdc++)

# Reproducible bytes: the same commit gives the same files from any folder at
# any time. Paths are recorded relative to the checkout: __FILE__ as
# "./common/...", and in the debug information (split off the deliverables,
# see kbd_split_debug) the build folder, the compiler's working folder, as "."
# and the files generated in it as "./build/<preset>/..." (GCC tries the last
# map first).
file(RELATIVE_PATH build_dir "${CMAKE_SOURCE_DIR}" "${CMAKE_BINARY_DIR}")
add_compile_options(-g -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -fdebug-prefix-map=${CMAKE_BINARY_DIR}=. -fdebug-prefix-map=${CMAKE_BINARY_DIR}/=./${build_dir}/)
# The time written into a binary is the commit's, or SOURCE_DATE_EPOCH when set.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KBD_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    OUTPUT_VARIABLE KBD_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  # HEAD's log grows with every commit and checkout: a build configures again then.
  execute_process(COMMAND git rev-parse --absolute-git-dir
    WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(git_dir AND EXISTS "${git_dir}/logs/HEAD")
    set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${git_dir}/logs/HEAD")
  endif()
endif()
if(NOT KBD_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "No commit time: build from a git checkout or set SOURCE_DATE_EPOCH (seconds since 1970)")
endif()
# On the command lines that write the time, so that a new value makes them run again.
set(KBD_EPOCH_ENV ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KBD_SOURCE_DATE_EPOCH})
# The libraries of a binary are one group, so that the order in which they
# reach the link line does not decide which of their members are found (a
# library of shared code may call into the device layer listed before it).
foreach(lang C CXX)
  foreach(rule LINK_EXECUTABLE CREATE_SHARED_LIBRARY)
    string(REPLACE "<LINK_LIBRARIES>" "-Wl,--start-group <LINK_LIBRARIES> -Wl,--end-group"
      CMAKE_${lang}_${rule} "${CMAKE_${lang}_${rule}}")
  endforeach()
endforeach()

set(KBD_CHECK_PE "${CMAKE_SOURCE_DIR}/cmake/check-pe.sh")

# kbd_split_debug(<target>)
# Strips <target> of its symbol table and debug sections, which are kept in
# symbols/<file name>.debug of the build tree; the binary names that file,
# with its CRC, in its .gnu_debuglink section.
set(KBD_SYMBOLS_DIR "${CMAKE_BINARY_DIR}/symbols")
if(NOT CMAKE_OBJCOPY)
  message(FATAL_ERROR "No objcopy found beside ${CMAKE_CXX_COMPILER}")
endif()
function(kbd_split_debug target)
  set(file $<TARGET_FILE:${target}>)
  set(debug ${KBD_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
  # objcopy writes the PE time stamp again, from SOURCE_DATE_EPOCH or the clock.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KBD_SYMBOLS_DIR}
    COMMAND ${KBD_EPOCH_ENV} ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${debug}
    COMMAND ${KBD_EPOCH_ENV} ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${debug} ${file}
    VERBATIM)
endfunction()

# The application manifest linked into every program, the one MSVC's linker
# embeds by default: the program runs with its caller's rights, so Windows
# neither virtualizes its file and registry writes nor takes it for a setup
# that needs elevation. DLLs carry none.
add_library(kbd_manifest OBJECT ${CMAKE_CURRENT_LIST_DIR}/AsInvoker.rc)
target_include_directories(kbd_manifest PRIVATE ${CMAKE_CURRENT_LIST_DIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/AsInvoker.rc PROPERTIES
  OBJECT_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/AsInvoker.manifest)

# The ctest resource locks. Each stands for something that the whole Wine
# prefix shares; the tests that use it hold its lock and never overlap.
set(KBD_LOCKS
  app_paths                 # the HKLM "App Paths" entries of the started programs
  button_events             # the button controller's two named events
  dbglog_default_file       # the diagnostic log's default log files
  disceject_mapping         # DiscEject's single-instance file mapping
  launch_pipe               # the launch pipe and DeskHop's launch mutex
  program_files_browser     # iexplore.exe in the prefix's Program Files folder
  registry_hkcr_funstatus   # FnStatusHub's class, ProgIDs and type library in HKCR
  registry_hkcu_glintdecks  # HKCU "Software\Korvane\GlintDecks"
  registry_hklm_aio         # the all-in-one test's battery key under HKLM
  registry_hklm_glintdecks  # HKLM "Software\Korvane\GlintDecks"
  registry_hklm_uninstall   # the system's uninstall list under HKLM
  startmenu_korvane         # the Start-menu folder "Korvane"
  system32_calc             # calc.exe in the prefix's system folder
  window_broadcast          # messages broadcast to every top-level window
  window_qdkmain            # the deck launcher's window (class "QdkMainCls")
  window_qelhost            # the hotkey host's window (class "QelHost")
)

# kbd_test_only(<target> ...)
# Marks libraries that only tests and test builds may link: the test doubles
# of the link-time seams and the tests' own fixtures. A shipped binary that
# links one, directly or through other libraries, is a configure error.
# They ship nowhere, so they are compiled without debug information, which
# would only slow their build.
function(kbd_test_only)
  set_property(TARGET ${ARGN} PROPERTY KBD_TEST_ONLY TRUE)
  foreach(t IN LISTS ARGN)
    target_compile_options(${t} PRIVATE -g0)
  endforeach()
endfunction()

# kbd_deliverable(<name>
#   KIND     GUI | CONSOLE | DLL
#   ARCH     x64 and/or x86: the architectures it ships for
#   LOG      touchpad | brightness | uninstaller | none: the diagnostic-log variant
#   SOURCES  ...            sources (a .def file among them sets the exports)
#   LIBS     ...            libraries of every build
#   SEAM_LIBS ...           the shipped side of its link-time seams (the real
#                           device calls, say), which a test build replaces
#   DEFINITIONS ...         compile definitions
#   INCLUDES ...            private include folders
#   IMPORTS  name.dll ...   the exact list of imported DLLs, checked statically
#   EXPORTS  1:Name ...     the exact export table, checked statically
# )
# The sources are compiled once, into the object library <name>_objects, and
# the shipped binary and its test builds are linked from those objects.
# Builds the target where it ships; in the test tree every deliverable is built
# for x86-64, so that the behaviour of an i386-only program is tested there too.
function(kbd_deliverable name)
  cmake_parse_arguments(PARSE_ARGV 1 D "" "KIND;LOG"
    "ARCH;SOURCES;LIBS;SEAM_LIBS;DEFINITIONS;INCLUDES;IMPORTS;EXPORTS")
  if(D_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kbd_deliverable(${name}): unknown arguments ${D_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT D_KIND MATCHES "^(GUI|CONSOLE|DLL)$")
    message(FATAL_ERROR "kbd_deliverable(${name}): KIND must be GUI, CONSOLE or DLL")
  endif()
  if(NOT D_LOG MATCHES "^(touchpad|brightness|uninstaller|none)$")
    message(FATAL_ERROR "kbd_deliverable(${name}): LOG must be touchpad, brightness, uninstaller or none")
  endif()
  if(NOT D_IMPORTS)
    message(FATAL_ERROR "kbd_deliverable(${name}): IMPORTS must list the DLLs it imports")
  endif()
  list(JOIN D_IMPORTS "," imports)
  if(D_KIND STREQUAL "DLL")
    set(manifest none)
  else()
    set(manifest asInvoker)
  endif()
  list(FIND D_ARCH ${KBD_ARCH} ships_here)
  if(ships_here EQUAL -1 AND NOT KBD_TESTS)
    return()
  endif()

  # A .def file is an input of the link, not of the compile.
  set(compiled "")
  set(linked "")
  foreach(s IN LISTS D_SOURCES)
    if(s MATCHES "\\.def$")
      cmake_path(ABSOLUTE_PATH s BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND linked "${s}")
    else()
      list(APPEND compiled "${s}")
    endif()
  endforeach()
  add_library(${name}_objects OBJECT ${compiled})
  target_compile_definitions(${name}_objects PRIVATE ${D_DEFINITIONS})
  if(D_INCLUDES)
    target_include_directories(${name}_objects PRIVATE ${D_INCLUDES})
  endif()
  # For the include folders and definitions that the libraries give.
  target_link_libraries(${name}_objects PRIVATE ${D_LIBS})
  if(NOT D_LOG STREQUAL "none")
    target_link_libraries(${name}_objects PRIVATE dbglog_${D_LOG})
  endif()

  _kbd_link_binary(${name} ${name} "${D_KIND}" "${D_LOG}" "${linked}" "${D_LIBS};${D_SEAM_LIBS}")
  # The linker writes the commit's time into the PE header.
  set_target_properties(${name} PROPERTIES
    C_LINKER_LAUNCHER "${KBD_EPOCH_ENV}" CXX_LINKER_LAUNCHER "${KBD_EPOCH_ENV}")
  kbd_split_debug(${name})
  set_target_properties(${name} PROPERTIES
    KBD_KIND "${D_KIND}" KBD_LOG "${D_LOG}" KBD_LINKED_SOURCES "${linked}" KBD_LIBS "${D_LIBS}"
    KBD_IMPORTS "${imports}")
  set_property(GLOBAL APPEND PROPERTY KBD_SHIPPED_TARGETS ${name})

  if(NOT ships_here EQUAL -1)
    install(TARGETS ${name} RUNTIME DESTINATION . LIBRARY DESTINATION .)
  endif()

  if(KBD_TESTS)
    # The shipped binaries are checked statically: x86-64 from this tree,
    # i386 from the installed i386 build and its debug files.
    if(NOT ships_here EQUAL -1)
      add_test(NAME static.${name}.x64
        COMMAND ${KBD_CHECK_PE} ${CMAKE_OBJDUMP} $<TARGET_FILE:${name}> x64 ${imports} ${manifest}
                ${KBD_SYMBOLS_DIR}/$<TARGET_FILE_NAME:${name}>.debug ${D_EXPORTS})
    endif()
    list(FIND D_ARCH x86 ships_x86)
    if(NOT ships_x86 EQUAL -1)
      if(D_KIND STREQUAL "DLL")
        set(file "${name}.dll")
      else()
        set(file "${name}.exe")
      endif()
      add_test(NAME static.${name}.x86
        COMMAND ${KBD_CHECK_PE} i686-w64-mingw32-objdump ${KBD_X86_DIST}/${file} x86 ${imports} ${manifest}
                ${KBD_X86_SYMBOLS}/${file}.debug ${D_EXPORTS})
    endif()
  endif()
endfunction()

# kbd_test_build(<deliverable> [SUFFIX <s>] LIBS ...)
# A second link of a deliverable's objects for the tests, with LIBS in place
# of its SEAM_LIBS (a fake device, say). Target <deliverable>_<s> (default
# suffix "test"); the file keeps the deliverable's name and lies in
# ${CMAKE_BINARY_DIR}/testbuild/<deliverable>_<s>/. Never installed.
function(kbd_test_build name)
  cmake_parse_arguments(PARSE_ARGV 1 T "" "SUFFIX" "LIBS")
  if(T_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kbd_test_build(${name}): unknown arguments ${T_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT KBD_TESTS)
    return()
  endif()
  if(NOT T_SUFFIX)
    set(T_SUFFIX test)
  endif()
  foreach(p KIND LOG LINKED_SOURCES LIBS)
    get_target_property(${p} ${name} KBD_${p})
  endforeach()
  set(target ${name}_${T_SUFFIX})
  _kbd_link_binary(${target} ${name} "${KIND}" "${LOG}" "${LINKED_SOURCES}" "${LIBS};${T_LIBS}")
  # Its own folder for everything it makes, so that a DLL's import library does
  # not collide with the shipped build's.
  set_target_properties(${target} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testbuild/${target}"
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testbuild/${target}"
    ARCHIVE_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/testbuild/${target}")
endfunction()

# Links the objects of deliverable <output>, with the .def files <linked>, and
# <libs> into <target>.
function(_kbd_link_binary target output kind log linked libs)
  set(sources $<TARGET_OBJECTS:${output}_objects> ${linked})
  if(NOT kind STREQUAL "DLL")
    list(APPEND sources $<TARGET_OBJECTS:kbd_manifest>)
  endif()
  if(kind STREQUAL "DLL")
    add_library(${target} SHARED ${sources})
  elseif(kind STREQUAL "GUI")
    add_executable(${target} WIN32 ${sources})
    target_link_options(${target} PRIVATE -municode)
  else()
    add_executable(${target} ${sources})
    target_link_options(${target} PRIVATE -municode)
  endif()
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${output})
  list(FILTER libs EXCLUDE REGEX "^$")
  # The log comes last: the libraries before it write through it.
  target_link_libraries(${target} PRIVATE ${libs})
  if(NOT log STREQUAL "none")
    target_link_libraries(${target} PRIVATE dbglog_${log})
  endif()
endfunction()

# The chain by which <target> links a test-only library, directly or through
# other libraries ("a -> b -> fake"); empty when it links none.
function(_kbd_test_only_chain target out)
  set(todo ${target})
  set(seen ${target})
  string(MAKE_C_IDENTIFIER "${target}" id)
  set(chain_${id} ${target})
  while(todo)
    list(POP_FRONT todo t)
    string(MAKE_C_IDENTIFIER "${t}" id)
    get_target_property(test_only ${t} KBD_TEST_ONLY)
    if(test_only)
      set(${out} "${chain_${id}}" PARENT_SCOPE)
      return()
    endif()
    set(links "")
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(l ${t} ${p})
      if(l)
        list(APPEND links ${l})
      endif()
    endforeach()
    foreach(l IN LISTS links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
      # System libraries and the markers of links made from another folder.
      if(NOT TARGET "${l}")
        continue()
      endif()
      get_target_property(aliased ${l} ALIASED_TARGET)
      if(aliased)
        set(l ${aliased})
      endif()
      if(l IN_LIST seen)
        continue()
      endif()
      list(APPEND seen ${l})
      list(APPEND todo ${l})
      string(MAKE_C_IDENTIFIER "${l}" lid)
      set(chain_${lid} "${chain_${id}} -> ${l}")
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Run once every folder has been read: no shipped binary links a test-only library.
function(_kbd_check_shipped)
  get_property(shipped GLOBAL PROPERTY KBD_SHIPPED_TARGETS)
  foreach(target IN LISTS shipped)
    _kbd_test_only_chain(${target} chain)
    if(chain)
      message(FATAL_ERROR "${target}: a shipped binary must not link a test-only library: ${chain}")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _kbd_check_shipped)

# kbd_add_gtest(<name>
#   SOURCES ...      test sources
#   LIBS ...         further libraries
#   BINARIES ...     targets the tests run or load; each gives the wide string
#                    macro KBD_BIN_<target> with the file's host path
#   LOCKS ...        resource locks held by every case, names of KBD_LOCKS
#   TIMEOUT <s>      per case, default 120
# )
# One GoogleTest program, run under Wine; every case is a ctest test of its own.
function(kbd_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 G "" "TIMEOUT" "SOURCES;LIBS;BINARIES;LOCKS")
  if(G_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kbd_add_gtest(${name}): unknown arguments ${G_UNPARSED_ARGUMENTS}")
  endif()
  foreach(lock IN LISTS G_LOCKS)
    if(NOT lock IN_LIST KBD_LOCKS)
      message(FATAL_ERROR "kbd_add_gtest(${name}): unknown lock ${lock} (the locks are KBD_LOCKS in cmake/Kbd.cmake)")
    endif()
  endforeach()
  if(NOT KBD_TESTS)
    return()
  endif()
  if(NOT G_TIMEOUT)
    set(G_TIMEOUT 120)
  endif()
  add_executable(${name} ${G_SOURCES})
  # As the test-only libraries, without debug information.
  target_compile_options(${name} PRIVATE -g0)
  target_link_libraries(${name} PRIVATE kbd_testmain kbd_testsupport GTest::gtest ${G_LIBS})
  foreach(b IN LISTS G_BINARIES)
    add_dependencies(${name} ${b})
    target_compile_definitions(${name} PRIVATE "KBD_BIN_${b}=L\"$<TARGET_FILE:${b}>\"")
  endforeach()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${G_TIMEOUT})
  if(G_LOCKS)
    # A list of locks does not survive the discovery's PROPERTIES; set it on the
    # discovered cases afterwards.
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake")
    file(WRITE "${script}"
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES RESOURCE_LOCK \"${G_LOCKS}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${script}")
  endif()
endfunction()

if(KBD_TESTS)
  enable_testing()
  include(GoogleTest)
  set(KBD_WINE_STATE "${CMAKE_BINARY_DIR}/wine")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run.sh"
    @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run.sh")
endif()
