# SETUP's library and its two programs. The boot menu, installation and
# backup add their sources to qm_setup in bootmenu.cmake.
add_library(qm_setup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/core/setup_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/windows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core/main_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partitions/system_types.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partitions/partition_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/partitions/partition_edit.cpp)
target_link_libraries(qm_setup PUBLIC qm_ui qm_boot qm_platform)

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
