# Install rules: libvantu with its SONAME links, the public headers under include/vantu/<folder>/,
# the two programs, a CMake package (find_package(vantu) -> vantu::vantu) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(VANTU_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/vantu CACHE STRING
  "Folder of the installed CMake package files, relative to the prefix")

install(TARGETS vantu EXPORT vantuTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantu)

# Headers include each other by their path from the source root ("records/field_codec.h"), so
# each folder keeps its name below include/vantu. Matching happens at install time, so headers
# added after configuring are installed too.
foreach(_folder platform records input store datalog api)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${_folder}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vantu/${_folder}
    COMPONENT Development
    FILES_MATCHING PATTERN "*.h")
endforeach()

foreach(_tool stdfconv stdfgen)
  if(TARGET ${_tool})
    install(TARGETS ${_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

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
# any prefix (cmake --install --prefix) and moved afterwards.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(VANTU_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  set(VANTU_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(VANTU_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/vantu")
else()
  set(VANTU_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}/vantu")
endif()
file(RELATIVE_PATH VANTU_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${PROJECT_SOURCE_DIR}/cmake/vantu.pc.in ${PROJECT_BINARY_DIR}/vantu.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vantu.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)
