# Windows and the menu bar.
target_sources(qm_ui PRIVATE ${CMAKE_CURRENT_LIST_DIR}/window.cpp ${CMAKE_CURRENT_LIST_DIR}/menu.cpp)
