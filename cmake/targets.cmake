# One compiler serves all three targets, so one build graph holds them: 32-bit PEI images, 64-bit UEFI images and
# host code. Every host library is built twice: NAME for speed, and NAME_checked under the sanitizers.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(IMAGE_DIR ${CMAKE_BINARY_DIR}/images)        # shipped images
set(PLATFORM_DIR ${CMAKE_BINARY_DIR}/platform)   # reference platform and test images
set(SYMBOL_DIR ${CMAKE_BINARY_DIR}/symbols)      # linker maps
set(GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${IMAGE_DIR} ${PLATFORM_DIR} ${SYMBOL_DIR} ${GENERATED_DIR})

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${CCACHE})
endif()

include_directories(${CMAKE_SOURCE_DIR} ${GENERATED_DIR})
add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:-std=c++23;-Wall;-Wextra;-Wshadow;-Wimplicit-fallthrough;-Werror>"
  "$<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers;-Wno-missing-designated-field-initializers>"
  "$<$<COMPILE_LANGUAGE:CXX>:-fno-strict-aliasing>"
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}/=)
add_link_options(-fuse-ld=lld-19)

set(FREESTANDING_FLAGS -ffreestanding -fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-stack-protector
    -fno-asynchronous-unwind-tables -mno-stack-arg-probe -mno-ms-bitfields -ffunction-sections -fdata-sections -DNDEBUG)

set(pei_TRIPLE i686-w64-mingw32)
set(pei_FLAGS -Os -flto -mno-sse -mno-mmx)
set(pei_LINK /machine:x86 /align:32 /filealign:32 /driver /safeseh:no /merge:.rdata=.text)

set(uefi_TRIPLE x86_64-w64-mingw32)
set(uefi_FLAGS -Oz -flto -mno-red-zone)
set(uefi_LINK /machine:x64 /nxcompat)

set(HOST_FLAGS -O2 -gline-tables-only)
# Firmware formats are packed, and x86 does not mind.
set(SANITIZE -fsanitize=address,undefined -fno-sanitize=alignment -fno-sanitize-recover=all)
set(CHECKED_FLAGS -O1 -gline-tables-only -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS ${SANITIZE})

option(VEY_FUZZ "Let coverage of the firmware guide the fuzzers")
option(VEY_COVERAGE "Count which lines of the firmware the host tests and the native boots reach")
if(VEY_COVERAGE)
  set(COVERAGE_FLAGS -fprofile-instr-generate -fcoverage-mapping)
  add_link_options(-fprofile-instr-generate)
endif()

# vey_glob(VAR PATTERN...): the files below the current folder that match.
function(vey_glob var)
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${ARGN})
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# vey_objects(NAME pei|uefi SOURCES... [DEFINES...] [NEEDS generators...]): freestanding objects for images.
function(vey_objects name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINES;NEEDS" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE --target=${${kind}_TRIPLE}
                         "$<$<COMPILE_LANGUAGE:CXX>:${FREESTANDING_FLAGS};${${kind}_FLAGS}>")
  target_compile_definitions(${name} PRIVATE ${ARG_DEFINES})
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
  endif()
  set_target_properties(${name} PROPERTIES EXPORT_COMPILE_COMMANDS ON)
endfunction()

# vey_image(NAME pei|uefi ENTRY symbol SUBSYSTEM name OBJECTS targets... [SHIPPED] [LINK flags...])
# Links NAME.efi; the target is NAME, and its IMAGE property is the file.
function(vey_image name kind)
  cmake_parse_arguments(ARG "SHIPPED" "ENTRY;SUBSYSTEM" "OBJECTS;LINK" ${ARGN})
  set(image ${PLATFORM_DIR}/${name}.efi)
  if(ARG_SHIPPED)
    set(image ${IMAGE_DIR}/${name}.efi)
  endif()
  list(APPEND ARG_OBJECTS ${kind}_runtime)
  list(TRANSFORM ARG_OBJECTS REPLACE ".+" "$<TARGET_OBJECTS:\\0>" OUTPUT_VARIABLE objects)
  # 64-bit division on the 32-bit target comes from the compiler's support library.
  execute_process(COMMAND ${${kind}_TRIPLE}-g++-win32 -print-libgcc-file-name OUTPUT_VARIABLE support
                  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  add_custom_command(
    OUTPUT ${image}
    BYPRODUCTS ${SYMBOL_DIR}/${name}.map
    COMMAND lld-link-19 /nologo /WX /nodefaultlib /timestamp:0 /opt:ref /opt:icf /subsystem:${ARG_SUBSYSTEM}
            /entry:${ARG_ENTRY} ${${kind}_LINK} ${ARG_LINK} /map:${SYMBOL_DIR}/${name}.map /out:${image} ${objects} ${support}
    DEPENDS ${ARG_OBJECTS} ${objects}
    COMMENT "Linking ${name}.efi"
    COMMAND_EXPAND_LISTS)
  add_custom_target(${name} ALL DEPENDS ${image})
  set_target_properties(${name} PROPERTIES IMAGE ${image})
  if(ARG_SHIPPED)
    add_dependencies(images ${name})
  endif()
endfunction()

# vey_host_library(NAME [FIRMWARE] SOURCES... [USES host libraries...] [SYSTEM libraries...] [NEEDS generators...])
# FIRMWARE marks sources that an image holds too, and that are linted there.
function(vey_host_library name)
  cmake_parse_arguments(ARG "FIRMWARE" "" "SOURCES;USES;SYSTEM;NEEDS" ${ARGN})
  add_library(${name} STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${HOST_FLAGS})
  target_link_libraries(${name} PUBLIC ${ARG_USES} ${ARG_SYSTEM})
  if(NOT ARG_FIRMWARE)
    set_target_properties(${name} PROPERTIES EXPORT_COMPILE_COMMANDS ON)
  endif()
  if(VEY_COVERAGE AND ARG_FIRMWARE)
    target_compile_options(${name} PRIVATE ${COVERAGE_FLAGS})
  endif()

  list(TRANSFORM ARG_USES APPEND _checked)
  add_library(${name}_checked STATIC EXCLUDE_FROM_ALL ${ARG_SOURCES})
  target_compile_options(${name}_checked PRIVATE ${CHECKED_FLAGS})
  if(VEY_FUZZ AND ARG_FIRMWARE)
    target_compile_options(${name}_checked PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  if(VEY_COVERAGE AND ARG_FIRMWARE)
    target_compile_options(${name}_checked PRIVATE ${COVERAGE_FLAGS})
  endif()
  target_link_options(${name}_checked INTERFACE ${SANITIZE})
  target_link_libraries(${name}_checked PUBLIC ${ARG_USES} ${ARG_SYSTEM})
  if(ARG_NEEDS)
    add_dependencies(${name} ${ARG_NEEDS})
    add_dependencies(${name}_checked ${ARG_NEEDS})
  endif()
endfunction()

# vey_host_program(NAME SOURCES... [USES libraries...]): build/bin/NAME
function(vey_host_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -O1)
  target_link_libraries(${name} PRIVATE ${ARG_USES})
  set_target_properties(${name} PROPERTIES EXPORT_COMPILE_COMMANDS ON)
endfunction()

vey_objects(pei_runtime pei SOURCES base/runtime.cpp base/hardware_x86.cpp base/processor_x86.cpp base/delay.cpp)
vey_objects(uefi_runtime uefi SOURCES base/runtime.cpp base/processor_x86.cpp)
# Calls to these appear only when the link has generated the code.
target_compile_options(uefi_runtime PRIVATE -fno-lto)
