# String packages and firmware volumes.

# Debian's own interpreter: it is the one that sees Debian's Python packages.
set(PYTHON /usr/bin/python3)

# vey_strings(NAME TABLE TRANSLATIONS): the header "strings/NAME.h", and a target NAME that makes it.
function(vey_strings name table translations)
  set(header ${GENERATED_DIR}/strings/${name}.h)
  set(tool ${CMAKE_SOURCE_DIR}/tools/compile_strings.py)
  cmake_path(ABSOLUTE_PATH table)
  cmake_path(ABSOLUTE_PATH translations)
  vey_glob(catalogs ${translations}/*.po)
  add_custom_command(OUTPUT ${header} COMMAND ${PYTHON} ${tool} ${table} ${translations} ${header}
                     DEPENDS ${tool} ${table} ${catalogs})
  add_custom_target(${name} DEPENDS ${header})
  add_dependencies(generated ${name})
endfunction()

# vey_volume(NAME FOLDER MANIFEST): FOLDER/NAME.fv, from the images that the manifest names.
function(vey_volume name folder manifest)
  set(tool ${CMAKE_SOURCE_DIR}/tools/pack_volume.py)
  cmake_path(ABSOLUTE_PATH manifest)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
  file(STRINGS ${manifest} targets REGEX "^image = ")
  list(TRANSFORM targets REPLACE "^image = \"(.*)\\.efi\".*" "\\1")
  list(TRANSFORM targets REPLACE ".+" "$<TARGET_PROPERTY:\\0,IMAGE>" OUTPUT_VARIABLE files)
  add_custom_command(OUTPUT ${folder}/${name}.fv
                     COMMAND ${PYTHON} ${tool} ${manifest} ${folder}/${name}.fv ${IMAGE_DIR} ${PLATFORM_DIR}
                     DEPENDS ${tool} ${manifest} ${targets} ${files})
  add_custom_target(${name}Volume ALL DEPENDS ${folder}/${name}.fv)
endfunction()
