# Disks, DOS files and the command line join the stand-in PC.
target_sources(qm_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/disks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dos_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/options.cpp)

# The program entries: setup/ links them with SETUP into the two programs.
add_library(qm_entry_scripted OBJECT ${CMAKE_CURRENT_LIST_DIR}/entry_scripted.cpp)
target_link_libraries(qm_entry_scripted PUBLIC qm_frontend_scripted qm_platform)
