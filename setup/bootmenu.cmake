# The boot menu editor, detection and installation, and the backup: sources
# of SETUP's library.
if(TARGET qm_setup)
  target_sources(qm_setup PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/base/images.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bootmenu/install.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bootmenu/boot_menu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bootmenu/settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bootmenu/uninstall.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bootmenu/uninstall_commands.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup/backup.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup/restore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/backup/restore_command.cpp)
endif()
