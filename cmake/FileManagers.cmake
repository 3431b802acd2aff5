# The list of file managers (host/plugins/file-managers.tsv), read once for the whole build.
# Sets TROVIK_FILE_MANAGERS (the names, in the table's order) and, for each file manager NAME and
# column, TROVIK_FM_<NAME>_<COLUMN>: the column's name with "-" as "_" ("fm-package" is
# TROVIK_FM_nemo_fm_package), a comma list as a CMake list, "-" as an empty value. The columns come
# from the table's "#:" line, so a new column needs no change here.
set(TROVIK_FILE_MANAGER_TABLE ${CMAKE_SOURCE_DIR}/host/plugins/file-managers.tsv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TROVIK_FILE_MANAGER_TABLE})

file(STRINGS ${TROVIK_FILE_MANAGER_TABLE} trovik_fm_header REGEX "^#:")
file(STRINGS ${TROVIK_FILE_MANAGER_TABLE} trovik_fm_rows REGEX "^[^#]")
string(REGEX REPLACE "^#:[ \t]*" "" trovik_fm_header "${trovik_fm_header}")
string(REGEX REPLACE "[ \t]+" ";" trovik_fm_columns "${trovik_fm_header}")
string(REPLACE "-" "_" trovik_fm_columns "${trovik_fm_columns}")
list(LENGTH trovik_fm_columns trovik_fm_width)
if(trovik_fm_width LESS 2)
  message(FATAL_ERROR "${TROVIK_FILE_MANAGER_TABLE}: no \"#:\" line naming the columns")
endif()

set(TROVIK_FILE_MANAGERS "")
foreach(row IN LISTS trovik_fm_rows)
  string(STRIP "${row}" row)
  if(row STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
  list(LENGTH fields width)
  if(NOT width EQUAL trovik_fm_width)
    message(FATAL_ERROR "${TROVIK_FILE_MANAGER_TABLE}: ${width} fields where the columns are "
      "${trovik_fm_width}: ${row}")
  endif()
  list(GET fields 0 name)
  if(NOT name MATCHES "^[a-z][a-z0-9]*$" OR name IN_LIST TROVIK_FILE_MANAGERS)
    message(FATAL_ERROR "${TROVIK_FILE_MANAGER_TABLE}: \"${name}\" is not a new lower-case name")
  endif()
  list(APPEND TROVIK_FILE_MANAGERS ${name})
  foreach(column IN LISTS trovik_fm_columns)
    list(POP_FRONT fields value)
    if(value STREQUAL "-")
      set(value "")
    endif()
    string(REPLACE "," ";" value "${value}")
    set(TROVIK_FM_${name}_${column} "${value}")
  endforeach()
endforeach()

# The CTest labels of the file managers' suites, as one regular expression for -L and -LE.
string(REPLACE ";" "|" TROVIK_FILE_MANAGER_LABELS "${TROVIK_FILE_MANAGERS}")

# trovik_file_managers_where(OUT COLUMN VALUE): the names of the file managers whose COLUMN (as
# named in the variables: fm_package, not fm-package) is VALUE.
function(trovik_file_managers_where out column value)
  set(names "")
  foreach(fm IN LISTS TROVIK_FILE_MANAGERS)
    if("${TROVIK_FM_${fm}_${column}}" STREQUAL "${value}")
      list(APPEND names ${fm})
    endif()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
