# Install rules: libvantu with its SONAME links, the public headers under include/vantu/, the two
# programs and the manual page of stdfconv, a CMake package (find_package(vantu) -> vantu::vantu)
# and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VANTU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantu CACHE STRING
  "Folder of the installed CMake package files, relative to the prefix")

# The public headers, by path from the source root: the exported classes and functions and the
# values their declarations use. This list is the whole public interface: each header is installed
# as include/vantu/<path>, mirrored at the same place in the build tree and included by the
# umbrella header vantu/vantu.h. Every other header is internal. A public header includes only
# standard headers and other public headers, the latter as "vantu/<path>"; the install test
# compiles each one on its own as C++17 with nothing but the installed package's flags.
set(VANTU_PUBLIC_HEADERS
  platform/export.h
  records/record_types.h
  records/field_codec.h
  records/stdf_record.h
  records/lot_records.h
  records/part_records.h
  records/test_records.h
  records/records.h
  input/diagnostics.h
  input/read_outcome.h
  input/stdf_user.h
  input/stdf_reader.h
  input/environment.h
  store/test.h
  store/lot_context.h
  store/part.h
  store/test_conditions.h
  store/test_name_builder.h
  store/stdf_data_store.h
  store/csv_reader.h
  datalog/datalog_csv_printer.h
  api/load_stdf.h)
# Public headers of units that may not be in this tree yet.
foreach(_header datalog/column_plan.h)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${_header})
    list(APPEND VANTU_PUBLIC_HEADERS ${_header})
  endif()
endforeach()

# The build-tree mirror <build>/include/vantu: a link to each public header (a forwarding header
# where links cannot be made) and the umbrella header. Entries of headers taken off the list go.
set(_mirror ${VANTU_BUILD_INCLUDE_DIR}/vantu)
file(GLOB_RECURSE _stale LIST_DIRECTORIES false RELATIVE ${_mirror} ${_mirror}/*)
list(REMOVE_ITEM _stale ${VANTU_PUBLIC_HEADERS} vantu.h)
foreach(_entry IN LISTS _stale)
  file(REMOVE ${_mirror}/${_entry})
endforeach()
set(VANTU_UMBRELLA_INCLUDES "")
foreach(_header IN LISTS VANTU_PUBLIC_HEADERS)
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${_header})
    message(FATAL_ERROR "Public header ${_header} (cmake/install.cmake) does not exist")
  endif()
  get_filename_component(_folder ${_header} DIRECTORY)
  file(MAKE_DIRECTORY ${_mirror}/${_folder})
  set(_target "")
  if(IS_SYMLINK ${_mirror}/${_header})
    file(READ_SYMLINK ${_mirror}/${_header} _target)
  endif()
  if(NOT _target STREQUAL "${PROJECT_SOURCE_DIR}/${_header}")
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${_header} ${_mirror}/${_header} RESULT _linked SYMBOLIC)
    if(NOT _linked EQUAL 0)
      file(WRITE ${_mirror}/${_header} "#include \"${PROJECT_SOURCE_DIR}/${_header}\"\n")
    endif()
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/${_header}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantu/${_folder} COMPONENT Development)
  if(NOT _header STREQUAL "platform/export.h")
    string(APPEND VANTU_UMBRELLA_INCLUDES "#include \"vantu/${_header}\"\n")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantu.h.in ${_mirror}/vantu.h @ONLY)
install(FILES ${_mirror}/vantu.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantu
  COMPONENT Development)

install(TARGETS vantu EXPORT vantuTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

foreach(_tool stdfconv stdfgen)
  if(TARGET ${_tool})
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
# The manual page of stdfconv goes with the program.
if(TARGET stdfconv)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/stdfconv/stdfconv.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT vantuTargets NAMESPACE vantu:: DESTINATION ${VANTU_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/vantuConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vantuConfig.cmake
  INSTALL_DESTINATION ${VANTU_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vantuConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vantuConfig.cmake ${PROJECT_BINARY_DIR}/vantuConfigVersion.cmake
  DESTINATION ${VANTU_INSTALL_CMAKEDIR} COMPONENT Development)

# pkg-config: paths relative to the folder of the .pc file, so that the tree can be installed to
# any prefix (cmake --install --prefix) and moved afterwards. The compression libraries (and the
# system libraries below) are needed only to link libvantu statically (pkg-config --static).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VANTU_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VANTU_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VANTU_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(VANTU_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# The decoders of bzip2, xz and zstd inputs are named as plain libraries (libbz2 has no pkg-config
# module of its own).
set(VANTU_PC_LIBS_PRIVATE "-lbz2 -llzma -lzstd")
if(ISAL_FOUND)
  string(APPEND VANTU_PC_LIBS_PRIVATE " -lisal")
endif()
if(XLSXWRITER_FOUND)
  string(APPEND VANTU_PC_LIBS_PRIVATE " -lxlsxwriter")
endif()
if(CMAKE_THREAD_LIBS_INIT)
  string(APPEND VANTU_PC_LIBS_PRIVATE " ${CMAKE_THREAD_LIBS_INIT}")
endif()
foreach(_lib IN LISTS CMAKE_DL_LIBS)
  string(APPEND VANTU_PC_LIBS_PRIVATE " -l${_lib}")
endforeach()
string(STRIP "${VANTU_PC_LIBS_PRIVATE}" VANTU_PC_LIBS_PRIVATE)
file(RELATIVE_PATH VANTU_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantu.pc.in ${PROJECT_BINARY_DIR}/vantu.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)
