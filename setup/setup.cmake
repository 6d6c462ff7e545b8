# SETUP's library and its two programs. The boot menu, installation and
# backup add their sources to qm_setup in bootmenu.cmake.
add_library(qm_setup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/program/setup_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base/windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/base/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/program/main_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partitions/system_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partitions/partition_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partitions/partition_edit.cpp)
target_link_libraries(qm_setup PUBLIC qm_ui qm_boot qm_platform)

# The program entries: they set up the platform and call SETUP. The tests
# also link them with stand-ins for SETUP.
add_library(qm_entry_scripted OBJECT ${CMAKE_CURRENT_LIST_DIR}/program/entry_scripted.cpp)
target_link_libraries(qm_entry_scripted PUBLIC qm_frontend_scripted qm_platform)
add_library(qm_entry_terminal OBJECT ${CMAKE_CURRENT_LIST_DIR}/program/entry_terminal.cpp)
target_link_libraries(qm_entry_terminal PUBLIC qm_frontend_terminal qm_platform)

# The real program, in the terminal.
if(TARGET qm_entry_terminal AND TARGET qm_frontend_terminal)
  add_executable(quillmark-setup)
  target_link_libraries(quillmark-setup qm_entry_terminal qm_setup qm_frontend_terminal)
endif()

# The same program driven by a script, for the whole-SETUP tests.
if(TARGET qm_entry_scripted AND TARGET qm_frontend_scripted)
  add_executable(quillmark-setup-scripted)
  target_link_libraries(quillmark-setup-scripted qm_entry_scripted qm_setup qm_frontend_scripted)
endif()
