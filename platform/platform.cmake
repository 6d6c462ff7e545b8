# Disks, DOS files and the command line join the stand-in PC.
target_sources(qm_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/disks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp)

# The terminal front end, on ncursesw.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(NCURSESW QUIET IMPORTED_TARGET ncursesw)
endif()
add_library(qm_frontend_terminal STATIC ${CMAKE_CURRENT_LIST_DIR}/terminal.cpp)
if(TARGET PkgConfig::NCURSESW)
  target_link_libraries(qm_frontend_terminal PUBLIC qm_platform PkgConfig::NCURSESW)
else()
  find_library(QM_NCURSESW ncursesw REQUIRED)
  find_library(QM_TINFO tinfo)
  target_link_libraries(qm_frontend_terminal PUBLIC qm_platform ${QM_NCURSESW})
  if(QM_TINFO)
    target_link_libraries(qm_frontend_terminal PUBLIC ${QM_TINFO})
  endif()
endif()
