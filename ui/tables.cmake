# Table views, the field editor and the confirmation box.
target_sources(qm_ui PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/table.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/field_edit.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/confirm.cpp)
